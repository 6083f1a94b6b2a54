// Graphics services over the shared pages; the backend opens and closes the
// display itself.
#include "platform/graphics.h"

#include <string>

#include "platform/machine.h"
#include "platform/screen.h"

namespace {
bool graphics_on = false;
int last_result = grOk;
// Outlives the read of last_result, so grapherrormsg can still name the cause after graphresult;
// the next initgraph clears it.
std::string last_reason;
}  // namespace

namespace machine_core {
bool graphics_mode() { return graphics_on; }
}  // namespace machine_core

void initgraph(int* graphdriver, int* graphmode, const char* /*path*/) {
  last_reason.clear();
  // Already in graphics mode: succeeds without looking at the arguments, and the pages keep their
  // contents.
  if (graphics_on) {
    last_result = grOk;
    return;
  }
  if (!graphdriver || !graphmode || *graphdriver != VGA || *graphmode != VGAMED) {
    last_result = grInvalidMode;
    last_reason = "only the VGA driver in its 640x350 16-colour mode is available";
    return;
  }
  // The pages are reset before the display opens, but graphics_on turns true only after it has, so
  // a failed open leaves the mode off.
  screen().reset();
  if (!machine::open_display(&last_reason)) {
    last_result = grNotDetected;
    return;
  }
  graphics_on = true;
  machine_core::reset_console();
  last_result = grOk;
}

// Reading takes the code: after a wrong mode the first call gives -10 and the next 0, so a caller
// must keep the value.
int graphresult() {
  const int r = last_result;
  last_result = grOk;
  return r;
}

const char* grapherrormsg(int errorcode) {
  // Static, so the returned pointer outlives the call; the next call with an error code overwrites
  // the text.
  static std::string text;
  switch (errorcode) {
    case grOk:
      return "No error";
    case grNotDetected:
      text = "Graphics hardware not detected";
      break;
    case grInvalidMode:
      text = "Invalid graphics mode for selected driver";
      break;
    default:
      text = "Graphics error";
      break;
  }
  if (!last_reason.empty()) text += " (" + last_reason + ")";
  return text.c_str();
}

void closegraph() {
  // Keeps close_display to one call per successful open.
  if (!graphics_on) return;
  graphics_on = false;
  machine::close_display();
}

void setactivepage(int page) { screen().set_active(page); }
void setvisualpage(int page) { screen().set_visual(page); }
void cleardevice() { screen().clear_active(); }
void clearviewport() { screen().clear_active(); }
void setcolor(int color) { screen().set_color(color); }
void line(int x1, int y1, int x2, int y2) { screen().draw_line(x1, y1, x2, y2); }

void set_glasses(Glasses glasses) { screen().set_glasses(glasses); }
Glasses current_glasses() { return screen().glasses(); }
void set_anaglyph_view(bool on) { screen().set_anaglyph(on); }
