// The viewer's keys as the user reads them: one table, from which the
// --help text, the README's keys table and the manual page are made. The
// keys' names come from the table of the PC's keys; the sentences are here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct KeyHelp {
  std::string keys;    // plain text, as on the keycaps
  const char* action;  // plain text, one sentence without a full stop
};

std::vector<KeyHelp> key_help();

// A row's keys as the user reads them: each "{Code}" (a KeyboardEvent.code)
// becomes its key's legend, "{Code / Code}" keys of one block with the
// block said once ("{Numpad4 / Numpad6}": "keypad 4 / 6"). Throws
// std::logic_error for a key the PC's table does not have, or keys of two
// blocks in one pair.
std::string key_row_text(std::string_view keys);

// The table as plain text for --help, as a Markdown table, and as roff for
// the manual page.
std::string key_help_text();
std::string key_help_markdown();
std::string key_help_roff();
