#include "shell/key_table.h"

#include <algorithm>

namespace {

const KeyHelp kKeys[] = {
    {"ESC", "quit"},
    {"F1 (hold)", "show the help page; the picture stands still until you let go"},
    {"F1 with F2 held", "show the credits instead"},
    {"cursor UP / DOWN", "load the next / previous figure of the list"},
    {"Q / A", "turn the figure about its own z axis, one way / the other"},
    {"W / S", "turn the figure about its own x axis"},
    {"E / D", "turn the figure about its own y axis"},
    {"Ctrl with Q / A, W / S, E / D", "push the figure along the world's x, y, z axes, + / -"},
    {". (the > key) / , (the < key)", "make the figure larger / smaller (never below 10)"},
    {"INSERT / DELETE", "draw one line more / fewer (DELETE below none comes back to all)"},
    {"keypad 4 / 6", "turn the camera left / right"},
    {"keypad 8 / 2", "turn the camera up / down"},
    {"keypad 7 / 9", "roll the camera clockwise / anticlockwise"},
    {"keypad + / -", "fly forward / backward"},
    {"keypad 0 with keypad 4 / 6", "slide the camera left / right"},
    {"keypad 0 with keypad 8 / 2", "slide the camera up / down"},
    {"SPACE", "put the camera at the centre of the sphere"},
    {"Home",
     "put the view back as it was at start: the camera, the figure's place and turn, the eye "
     "distance and the aspect"},
    {"cursor LEFT / RIGHT",
     "bring the two stereo eyes closer / further apart (past zero they swap)"},
    {"keypad ENTER", "next view: white, red/green, split, white again"},
    {"9 / 0 (main keyboard)", "vertical aspect 0.84 (the start value) / 1.0"},
    {"5 / 4 (main keyboard)",
     "select the next / previous line of the figure, with a click (a tone at the ends)"},
    {"6 (main keyboard)", "blank the selected line; press again to put it back"},
    {"Print Screen, F12",
     "save the picture as the window shows it, 640x480, as FIGURE-NNNN.png (lsphe12-0001.png) in "
     "the current folder or the folder of --shots (F12 where the desktop takes Print Screen)"},
    {"F11, Alt+Enter", "switch between the window and fullscreen"},
    {"left mouse button, dragged", "turn the figure, as E / D and W / S do"},
    {"mouse wheel", "fly forward / backward, as keypad + / - do"},
};

// Markdown and roff give a few characters a meaning of their own.
std::string escaped(const std::string& s, bool roff) {
  std::string out;
  for (char c : s) {
    if (roff && c == '-') {
      out += "\\-";
    } else if (roff && c == '\\') {
      out += "\\e";
    } else if (!roff && (c == '|' || c == '*' || c == '_' || c == '`')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  // A roff line that starts with a dot or an apostrophe would be a request.
  if (roff && !out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

}  // namespace

std::span<const KeyHelp> key_help() { return kKeys; }

std::string key_help_text() {
  size_t width = 0;
  for (const KeyHelp& k : kKeys) width = std::max(width, std::string(k.keys).size());
  std::string out = "Keys in the window:\n";
  for (const KeyHelp& k : kKeys) {
    const std::string keys = k.keys;
    out += "  " + keys + std::string(width - keys.size() + 2, ' ') + k.action + "\n";
  }
  return out;
}

std::string key_help_markdown() {
  std::string out = "| key | what it does |\n|---|---|\n";
  for (const KeyHelp& k : kKeys)
    out += "| " + escaped(k.keys, false) + " | " + escaped(k.action, false) + " |\n";
  return out;
}

std::string key_help_roff() {
  std::string out;
  for (const KeyHelp& k : kKeys)
    out += ".TP\n.B " + escaped(k.keys, true) + "\n" + escaped(k.action, true) + "\n";
  return out;
}
