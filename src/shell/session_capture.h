// The viewer's own recording, trace and GIF of a live session (--record,
// --trace, --gif): the capture room told about the frames and keys of this
// session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "capture/capture.h"
#include "shell/figure_list.h"

struct CaptureOptions {
  std::string record_path, trace_path, gif_path;
  // The viewer's options that the replay making the GIF must share.
  std::vector<std::string> replay_args;
};

// What the capture is shown of a frame of the scene.
FrameView scene_frame_view(const Scene& s, long frame);

// Opens the outputs and starts listening; the GIF's replay is given the
// same figures. Returns nothing to go on, or 2 after telling which path
// cannot be written and why.
std::optional<int> start_session_capture(const CaptureOptions& options,
                                         const FigureList& figures);

// The session has ended (the terminal is the shell's again): closes the
// outputs, says what went wrong with them, makes the GIF from the recording.
// Returns the status to end with.
int end_session_capture(int status);
