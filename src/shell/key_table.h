// The viewer's keys as the user reads them: one table, from which the
// --help text, the README's keys table and the manual page are made.
#pragma once

#include <span>
#include <string>

struct KeyHelp {
  const char* keys;    // plain text, as on the keycaps
  const char* action;  // plain text, one sentence without a full stop
};

std::span<const KeyHelp> key_help();

// The table as plain text for --help, as a Markdown table, and as roff for
// the manual page.
std::string key_help_text();
std::string key_help_markdown();
std::string key_help_roff();
