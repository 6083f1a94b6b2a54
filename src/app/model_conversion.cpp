/*
 * Runs the importer as a child process that writes into a fresh temporary file, and turns the way
 * the run ended into a Conversion. On success the file passes to the caller, who hands the result
 * to remove_conversion; after a failed run it is deleted here and the reason is filled in. The
 * program path and memory limit are shared settings, read at each conversion.
 */
#include "app/model_conversion.h"

#include <cstdio>
#include <vector>

#include "platform/child_process.h"
#include "platform/files.h"

namespace {

std::string converter;
int converter_memory = 0;

// The importer's message is "prismel-import: MODEL: reason"; the viewer
// names the model itself.
std::string reason_from(const std::string& err, const std::string& model) {
  std::string line = err.substr(0, err.find('\n'));
  // The longer prefix is tried first because the shorter one matches the same line. For the model
  // a.obj, "prismel-import: a.obj: no faces" becomes "no faces"; without the model's name, only
  // the first 16 characters go.
  const std::string prefix = "prismel-import: " + model + ": ";
  if (line.rfind(prefix, 0) == 0)
    line.erase(0, prefix.size());
  else if (line.rfind("prismel-import: ", 0) == 0)
    line.erase(0, 16);
  return line.empty() ? "the converter gave no reason" : line;
}

}  // namespace

void set_converter_program(const std::string& path) { converter = path; }

void set_converter_memory_limit(int megabytes) { converter_memory = megabytes; }

std::string converter_program() {
  if (!converter.empty()) return converter;
  return sibling_program("prismel-import");
}

void remove_conversion(const Conversion& c) {
  // A failed conversion has an empty path, so passing one here does nothing.
  if (!c.figure_path.empty()) std::remove(c.figure_path.c_str());
}

Conversion convert_model(const std::string& model, double seconds) {
  Conversion c;
  std::string temp, why;
  if (!make_temporary_file("prismel-model-", "", &temp, &why)) {
    c.reason = "cannot make a temporary file: " + why;
    return c;
  }

  const std::string program = converter_program();
  ChildOptions options;
  options.time_limit = seconds;
  options.capture_error = true;
  options.quiet = true;
  std::vector<std::string> args{program, "--force", "-o", temp};
  if (converter_memory > 0) args.insert(args.end(), {"--max-memory", std::to_string(converter_memory)});
  // The "--" ends the options, so a model whose name starts with a dash is still read as a file.
  args.insert(args.end(), {"--", model});
  const ChildResult run = run_child(program, args, options);
  if (run.end == ChildResult::End::not_started) {
    std::remove(temp.c_str());
    c.reason = "cannot start the converter " + program + ": " + run.reason;
    return c;
  }
  if (run.end == ChildResult::End::timed_out) {
    std::remove(temp.c_str());
    // The cast drops fractions: a limit of 2.5 is reported as 2 s.
    c.reason = "the converter took longer than " + std::to_string(int(seconds)) + " s";
    return c;
  }
  if (run.end == ChildResult::End::exited && run.status == 0) {
    c.ok = true;
    c.figure_path = temp;
    return c;
  }
  std::remove(temp.c_str());
  // The status is a signal number in this case and an exit status in the branches below.
  if (run.end == ChildResult::End::signalled) {
    c.reason = "the converter crashed (" + signal_name(run.status) + ")";
  } else if (run.status == 1) {
    c.reason = reason_from(run.error, model);
  } else {
    c.reason = "the converter failed (status " + std::to_string(run.status) +
               "): " + reason_from(run.error, model);
  }
  return c;
}
