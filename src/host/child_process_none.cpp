// The web build runs no other program (there are no processes to start):
// a child is refused at once, saying so, so that the caller's message names
// the reason (a model is converted with prismel-import on a desktop).
#include <cstring>

#include "host/child_process.h"

ChildResult run_child(const std::string& program, std::vector<std::string>, const ChildOptions&) {
  ChildResult result;
  result.end = ChildResult::End::not_started;
  const size_t slash = program.rfind('/');
  result.reason = "the web build runs no other program (run " +
                  program.substr(slash == std::string::npos ? 0 : slash + 1) + " on a desktop)";
  return result;
}

struct StartedChild::State {
  ChildResult result;
};

StartedChild::StartedChild() : state_(std::make_unique<State>()) {}
StartedChild::~StartedChild() = default;

bool StartedChild::start(const std::string& program, std::vector<std::string> argv,
                         const ChildOptions& options) {
  state_->result = run_child(program, std::move(argv), options);
  return false;
}

ChildResult StartedChild::wait() { return std::move(state_->result); }

void StartedChild::stop() {}

// The page's figures are in its own current folder: none beside a program.
std::string program_folder() { return ""; }

std::string sibling_program(const char* name) { return name; }

std::string signal_name(int signal) { return strsignal(signal); }
