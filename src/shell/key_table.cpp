/*
 * Makes the viewer's key help from one table, as aligned text, as Markdown and as roff.
 * key_row_text replaces the braced codes of a row with the legends key_names finds, key_help does
 * this for the whole table, and the three writers only lay out the result. The table is checked
 * only while it is expanded, so a wrong code throws std::logic_error when help is built;
 * read_viewer_command_line builds the text for its footer before it parses, so that happens at
 * each start, not just with --help.
 */
#include "shell/key_table.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/pc_keys.h"

namespace {

// The keys' sentences. A key is named by its KeyboardEvent.code in braces,
// and the table of the PC's keys gives its legend; "{A / B}" names keys of
// one block, which is said once ("keypad 4 / 6").
struct Row {
  // Text outside braces is copied as it stands, which is how the mouse rows work.
  const char* keys;
  // Not expanded, so a braced code here would be printed as it is. KeyHelp keeps only the pointer,
  // so it must be a string literal or live as long as one.
  const char* action;
};
// Rows appear in the help in this order. Keys of different blocks need braces of their own, as in
// "{PrintScreen}, {F12}"; put together in one pair they throw.
const Row kRows[] = {
    {"{Escape}", "quit"},
    {"{F1} (hold)", "show the help page; the picture stands still until you let go"},
    {"{F1} with {F2} held", "show the credits instead"},
    {"{ArrowUp / ArrowDown}", "load the next / previous figure of the list"},
    {"{KeyQ / KeyA}", "turn the figure about its own z axis, one way / the other"},
    {"{KeyW / KeyS}", "turn the figure about its own x axis"},
    {"{KeyE / KeyD}", "turn the figure about its own y axis"},
    {"{ControlLeft} with {KeyQ / KeyA}, {KeyW / KeyS}, {KeyE / KeyD}",
     "push the figure along the world's x, y, z axes, + / -"},
    {"{Period / Comma}", "make the figure larger / smaller (never below 10)"},
    {"{Insert / Delete}", "draw one line more / fewer (DELETE below none comes back to all)"},
    {"{Numpad4 / Numpad6}", "turn the camera left / right"},
    {"{Numpad8 / Numpad2}", "turn the camera up / down"},
    {"{Numpad7 / Numpad9}", "roll the camera clockwise / anticlockwise"},
    {"{NumpadAdd / NumpadSubtract}", "fly forward / backward"},
    {"{Numpad0} with {Numpad4 / Numpad6}", "slide the camera left / right"},
    {"{Numpad0} with {Numpad8 / Numpad2}", "slide the camera up / down"},
    {"{Space}", "put the camera at the centre of the sphere"},
    {"{Home}",
     "put the view back as it was at start: the camera, the figure's place and turn, the eye "
     "distance and the aspect"},
    {"{ArrowLeft / ArrowRight}",
     "bring the two stereo eyes closer / further apart (past zero they swap)"},
    {"{NumpadEnter}", "next view: white, red/green, split, white again"},
    {"{Digit9 / Digit0}", "vertical aspect 0.84 (the start value) / 1.0"},
    {"{Digit5 / Digit4}",
     "select the next / previous line of the figure, with a click (a tone at the ends)"},
    {"{Digit6}", "blank the selected line; press again to put it back"},
    {"{PrintScreen}, {F12}",
     "save the picture as the window shows it, 640x480, as FIGURE-NNNN.png (lsphe12-0001.png) in "
     "the current folder or the folder of --shots (F12 where the desktop takes Print Screen)"},
    {"{F11}, {AltLeft}+{Enter}", "switch between the window and fullscreen"},
    // The mouse is no key of the PC's.
    {"left mouse button, dragged", "turn the figure, as E / D and W / S do"},
    {"mouse wheel", "fly forward / backward, as keypad + / - do"},
};

// "{ArrowUp / ArrowDown}" as the user reads it: "cursor UP / DOWN".
std::string key_names(std::string_view codes) {
  // A copy for the error message, because codes is used up by the loop.
  const std::string all(codes);
  std::string legends;
  pc_keys::Block block = pc_keys::Block::kNone;
  bool first = true;
  for (;;) {
    // For "ArrowUp / ArrowDown" this is 7: the code is the first 7 characters, and dropping 7 + 3
    // leaves "ArrowDown". With no separator left it is npos, and substr takes all the rest.
    const size_t end = codes.find(" / ");
    const std::string code(codes.substr(0, end));
    const pc_keys::Key* key = pc_keys::key_of_usage(pc_keys::usage_of_dom_code(code.c_str()));
    if (key == nullptr) throw std::logic_error("the PC's keys have no " + code);
    // The first key has nothing to be compared with; each later one must be in the block of the
    // key before it, since the block is said once for all.
    if (!first && key->block != block)
      throw std::logic_error("the keys " + all + " are not in one block");
    block = key->block;
    legends += (first ? "" : " / ") + std::string(key->caption);
    first = false;
    if (end == std::string_view::npos) break;
    codes.remove_prefix(end + 3);
  }
  switch (block) {
    case pc_keys::Block::kCursor:
      return "cursor " + legends;
    case pc_keys::Block::kKeypad:
      return "keypad " + legends;
    case pc_keys::Block::kMain:
      return legends + " (main keyboard)";
    // Keys outside the three named blocks get their legends alone.
    case pc_keys::Block::kNone:
      break;
  }
  return legends;
}

}  // namespace

std::string key_row_text(std::string_view text) {
  std::string out;
  // Each round copies the text before the brace, adds the keys' names and drops the row up to and
  // including the closing brace. In "{F1} with {F2} held" the second round therefore starts at "
  // with ".
  for (size_t open; (open = text.find('{')) != std::string_view::npos;) {
    const size_t close = text.find('}', open);
    if (close == std::string_view::npos)
      throw std::logic_error("no } in the keys " + std::string(text));
    out += text.substr(0, open);
    out += key_names(text.substr(open + 1, close - open - 1));
    text.remove_prefix(close + 1);
  }
  // What follows the last brace, or the whole row when it has none, as in "mouse wheel".
  return out += text;
}

namespace {

// Markdown and roff give a few characters a meaning of their own.
std::string escaped(const std::string& s, bool roff) {
  std::string out;
  for (char c : s) {
    // roff may set a bare "-" as a hyphen; the escaped form gives a real minus, which matters for
    // keys such as keypad -.
    if (roff && c == '-') {
      out += "\\-";
    } else if (roff && c == '\\') {
      // A single backslash would start a roff escape; this sequence prints one.
      out += "\\e";
    } else if (!roff && (c == '|' || c == '*' || c == '_' || c == '`')) {
      // A bare "|" would end the table cell, and the others could start emphasis or code.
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

std::vector<KeyHelp> key_help() {
  std::vector<KeyHelp> out;
  // Expands the table afresh on each call; an exception from a bad row passes to the caller.
  for (const Row& r : kRows) out.push_back({key_row_text(r.keys), r.action});
  return out;
}

std::string key_help_text() {
  const std::vector<KeyHelp> keys = key_help();
  size_t width = 0;
  // The widest keys set the column. With a width of 20, keys of 14 characters are followed by 20 -
  // 14 + 2 = 8 spaces, and the widest by 2. The subtraction cannot go below zero because the same
  // rows are measured and printed.
  for (const KeyHelp& k : keys) width = std::max(width, k.keys.size());
  std::string out = "Keys in the window:\n";
  for (const KeyHelp& k : keys)
    out += "  " + k.keys + std::string(width - k.keys.size() + 2, ' ') + k.action + "\n";
  return out;
}

std::string key_help_markdown() {
  // The second line is the rule Markdown needs under the heading to see a table, with one cell for
  // each column.
  std::string out = "| key | what it does |\n|---|---|\n";
  for (const KeyHelp& k : key_help())
    out += "| " + escaped(k.keys, false) + " | " + escaped(k.action, false) + " |\n";
  return out;
}

std::string key_help_roff() {
  std::string out;
  // .TP takes the next line as the tag and the one after as its indented text, so keys and action
  // must each stay on one line. Both start a line, which is where escaped guards against a leading
  // dot or apostrophe.
  for (const KeyHelp& k : key_help())
    out += ".TP\n.B " + escaped(k.keys, true) + "\n" + escaped(k.action, true) + "\n";
  return out;
}
