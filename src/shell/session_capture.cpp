#include "shell/session_capture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/files.h"
#include "platform/input_log.h"
#include "platform/process.h"

namespace {

struct Session {
  CaptureOptions opt;
  const FigureList* figures = nullptr;
  RecordingWriter recording;
  TraceWriter trace;
  std::string recording_path;  // the recording the GIF is made from
  bool temporary_recording = false;
  std::string start_dir;
  long frame = 0;
  bool answered = false;
};

Session* session = nullptr;

void on_answer(int key) {
  if (session->answered) return;
  session->answered = true;
  session->recording.answer(std::string(1, char(key)));
}

void on_keys(long frame, const unsigned char* bytes, size_t n) {
  session->recording.keys(frame, bytes, n);
}

void on_clock(long frame, const struct time& t) {
  session->recording.clock(frame, t.ti_hour, t.ti_min, t.ti_sec, t.ti_hund);
}

const InputListener listener{on_answer, on_keys, on_clock};

void on_frame(const Scene& s, FramePhase phase) {
  if (phase != FramePhase::projected) return;
  ++session->frame;
  if (session->trace.is_open()) session->trace.write(scene_frame_view(s, session->frame));
}

std::string shown(const std::string& path) { return printable_name(path); }

int cannot_write(const char* option, const std::string& path, const std::string& why) {
  std::fprintf(stderr, "prismel: %s: cannot write %s: %s\n", option, shown(path).c_str(),
               why.c_str());
  return 2;
}

// The GIF is the recording replayed on the headless twin, so it equals the
// replay's own GIF of it. The replay ends as the session did, with its status.
bool make_gif(int session_status, std::string* why) {
  const std::string program = sibling_program("prismel-replay");
  // The user's own figures go with it, the supplied ones from where they were
  // read; the replay keeps our terminal.
  const FigureList& figures = *session->figures;
  const std::string& dir =
      figures.supplied_folder().empty() ? session->start_dir : figures.supplied_folder();
  std::vector<std::string> args = {
      "prismel-replay",     "--dir", dir, "--keys", session->recording_path, "--gif",
      session->opt.gif_path};
  for (int i = 0; i < figures.count(); ++i) {
    args.push_back("--figure");
    args.push_back(figures.path(i));
  }
  args.insert(args.end(), session->opt.replay_args.begin(), session->opt.replay_args.end());
  // A session cut short has no ESC in its recording: the replay goes
  // through the frames the session went through, and no further.
  if (program_cut_short()) {
    args.push_back("--frames");
    args.push_back(std::to_string(std::max(1L, session->frame)));
  }
  const ChildResult run = run_child(program, args);
  if (run.end == ChildResult::End::not_started) {
    std::fprintf(stderr, "prismel: cannot run %s: %s\n", shown(program).c_str(),
                 run.reason.c_str());
    *why = "the replay of the session failed";
    return false;
  }
  if (run.end == ChildResult::End::exited && (run.status == 0 || run.status == session_status))
    return true;
  *why = "the replay of the session failed";
  return false;
}

}  // namespace

FrameView scene_frame_view(const Scene& s, long frame) {
  return FrameView{frame,         scene_figure_name(s),
                   s.stereo_mode, lines_to_draw,
                   s.camera,      s.box,
                   s.figure,      *s.world};
}

std::optional<int> start_session_capture(const CaptureOptions& options,
                                         const FigureList& figures) {
  if (options.record_path.empty() && options.trace_path.empty() && options.gif_path.empty())
    return std::nullopt;
  static Session s;
  session = &s;
  s.opt = options;
  s.figures = &figures;
  std::error_code no_cwd;
  s.start_dir = std::filesystem::current_path(no_cwd).string();
  if (no_cwd) s.start_dir = ".";
  std::string why;
  if (!options.gif_path.empty()) {
    // Made only at the end; asked now whether it can be, without leaving a
    // file behind should the session end before it is made.
    if (!can_write_file(options.gif_path, &why))
      return cannot_write("--gif", options.gif_path, why);
  }
  if (!options.trace_path.empty() && !s.trace.open(options.trace_path, &why))
    return cannot_write("--trace", options.trace_path, why);
  s.recording_path = options.record_path;
  if (s.recording_path.empty() && !options.gif_path.empty()) {
    std::string name;
    if (!make_temporary_file("prismel-", ".keys", &name, &why))
      return cannot_write("--gif", name, why);
    s.recording_path = name;
    s.temporary_recording = true;
  }
  if (!s.recording_path.empty() && !s.recording.open(s.recording_path, &why))
    return cannot_write("--record", s.recording_path, why);
  // A size limit must end a write with an error, not the program.
  ignore_file_size_signal();
  set_input_listener(&listener);
  set_frame_observer(on_frame);
  return std::nullopt;
}

int end_session_capture(int status) {
  if (!session) return status;
  set_input_listener(nullptr);
  set_frame_observer(nullptr);
  // Cut short, the user saw no end: each output says what it holds.
  const bool cut = program_cut_short();
  const std::string to_frame = "to frame " + std::to_string(session->frame);
  std::string why;
  bool ok = true;
  if (session->trace.is_open()) {
    const bool whole = session->trace.close(&why);
    if (!whole) {
      std::fprintf(stderr, "prismel: the trace %s is incomplete: %s\n",
                   shown(session->opt.trace_path).c_str(), why.c_str());
      ok = false;
    }
    if (cut) {
      const long lines = session->trace.lines_written();
      std::fprintf(stderr, "prismel: the trace %s holds %s\n",
                   shown(session->opt.trace_path).c_str(),
                   lines == 0 ? "no frame" : ("frames 1 to " + std::to_string(lines)).c_str());
    }
  }
  if (session->recording.is_open()) {
    const bool whole = session->recording.close(&why);
    if (!whole) {
      std::fprintf(stderr, "prismel: the recording %s is incomplete: %s\n",
                   shown(session->recording_path).c_str(), why.c_str());
      ok = false;
    }
    if (cut && whole && !session->temporary_recording)
      std::fprintf(stderr, "prismel: the recording %s holds the session %s\n",
                   shown(session->recording_path).c_str(), to_frame.c_str());
  }
  if (!session->opt.gif_path.empty()) {
    if (!make_gif(status, &why)) {
      std::fprintf(stderr, "prismel: cannot make %s: %s\n", shown(session->opt.gif_path).c_str(),
                   why.c_str());
      ok = false;
    } else if (cut) {
      std::fprintf(stderr, "prismel: the GIF %s shows the recording replayed %s\n",
                   shown(session->opt.gif_path).c_str(), to_frame.c_str());
    }
  }
  if (session->temporary_recording) std::remove(session->recording_path.c_str());
  session = nullptr;
  return ok || status != 0 ? status : 1;
}
