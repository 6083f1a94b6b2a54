// The README's keys table and the manual page show the viewer's one key
// table, entry for entry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "shell/key_table.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text between the two marker lines.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return "<no " + open + ">";
  const size_t start = text.find('\n', a) + 1;
  const size_t end = text.find(close, start);
  if (end == std::string::npos) return "<no " + close + ">";
  return text.substr(start, end - start);
}

TEST(KeyDocs, ReadmeTableIsTheKeyTable) {
  const std::string readme = slurp(PRISMEL_SOURCE "/README.md");
  EXPECT_EQ(between(readme, "<!-- keys:", "<!-- /keys -->"), key_help_markdown())
      << "refresh the README's table with: build/tools/docs/make_manual --markdown";
}

TEST(KeyDocs, ManualPageShowsTheKeyTable) {
  const std::string page = slurp(PRISMEL_MANUALS "/prismel.1");
  const std::string keys = between(page, ".SH KEYS", ".SH FILES");
  EXPECT_NE(keys.find(key_help_roff()), std::string::npos) << keys;
  // Nothing but the table's own entries after the section's opening text.
  size_t entries = 0;
  for (size_t at = 0; (at = keys.find(".TP\n", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(entries, key_help().size());
}

TEST(KeyDocs, HelpTextListsEveryKey) {
  const std::string text = key_help_text();
  for (const KeyHelp& k : key_help()) {
    const std::string row = std::string(k.keys);
    const size_t at = text.find("  " + row + " ");
    ASSERT_NE(at, std::string::npos) << row;
    const size_t end = text.find('\n', at);
    EXPECT_NE(text.substr(at, end - at).find(k.action), std::string::npos) << row;
  }
}

TEST(KeyDocs, SpecialCharactersAreEscaped) {
  // Roff: a minus sign is \-, and the ". (the > key)" row must not start a request.
  const std::string roff = key_help_roff();
  EXPECT_NE(roff.find(".B \\&. (the > key)"), std::string::npos) << roff;
  EXPECT_EQ(roff.find(" + / -\n"), std::string::npos) << roff;
  EXPECT_NE(roff.find("keypad + / \\-"), std::string::npos) << roff;
}

// The documentation names each key by the legend the table of the PC's keys
// gives it; a pair says its block once.
TEST(KeyDocs, RowsNameTheirKeysFromThePcKeyTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"{Escape}", "ESC"},
      {"{ArrowUp / ArrowDown}", "cursor UP / DOWN"},
      {"{Numpad0} with {Numpad4 / Numpad6}", "keypad 0 with keypad 4 / 6"},
      {"{NumpadAdd / NumpadSubtract}", "keypad + / -"},
      {"{Digit9 / Digit0}", "9 / 0 (main keyboard)"},
      {"{Period / Comma}", ". (the > key) / , (the < key)"},
      {"{PrintScreen}, {F12}", "Print Screen, F12"},
      {"{F11}, {AltLeft}+{Enter}", "F11, Alt+Enter"},
      {"{ControlRight} with {KeyQ / KeyA}", "Ctrl with Q / A"},
      {"mouse wheel", "mouse wheel"},
  };
  for (const auto& [row, shown] : cases) EXPECT_EQ(key_row_text(row), shown) << row;
}

TEST(KeyDocs, AKeyThePcKeyTableLacksIsAnError) {
  for (const char* row :
       {"{Pause}", "{KeyQ / Nothing}", "{Numpad4 / Digit6}", "{Escape", "{ArrowUp / Home}"})
    EXPECT_THROW(key_row_text(row), std::logic_error) << row;
}

}  // namespace
