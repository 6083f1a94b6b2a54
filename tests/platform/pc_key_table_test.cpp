// The one table of the PC's keys: the keys the viewer reads are all there,
// with the codes the keyboard driver sees, a script name, and an answer the
// key service would give; no name or code stands in it twice.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>

#include "platform/pc_keys.h"

namespace {

using namespace std::string_literals;

// What the driver's key array is indexed by: the scan code, plus 80h for a
// key announced by E0h.
int driver_code(const pc_keys::Key& k) { return k.code | (k.e0 ? 0x80 : 0); }

TEST(PcKeyTable, EveryKeyTheViewerReadsHasItsCodeAndAScriptName) {
  struct Case {
    int code;  // as the viewer's key tests read it
    const char* script;
    std::string answer;
  };
  const Case cases[] = {
      {0x01, "ESC", "\x1b"},   {0x3B, "F1", "\0;"s},     {0x3C, "F2", "\0<"s},
      {0x10, "Q", "q"},        {0x1E, "A", "a"},         {0x11, "W", "w"},
      {0x1F, "S", "s"},        {0x12, "E", "e"},         {0x20, "D", "d"},
      {0x1D, "LCTRL", ""},     {0x9D, "RCTRL", ""},      {0x34, "PERIOD", "."},
      {0x33, "COMMA", ","},    {0xD2, "INSERT", "\0R"s}, {0xD3, "DELETE", "\0S"s},
      {0x4B, "KP4", "4"},      {0x4D, "KP6", "6"},       {0x48, "KP8", "8"},
      {0x50, "KP2", "2"},      {0x47, "KP7", "7"},       {0x49, "KP9", "9"},
      {0x4E, "KPPLUS", "+"},   {0x4A, "KPMINUS", "-"},   {0x52, "KP0", "0"},
      {0x39, "SPACE", " "},    {0xC7, "HOME", "\0G"s},   {0xCB, "LEFT", "\0K"s},
      {0xCD, "RIGHT", "\0M"s}, {0xC8, "UP", "\0H"s},     {0xD0, "DOWN", "\0P"s},
      {0x9C, "KPENTER", "\r"}, {0x0A, "9", "9"},         {0x0B, "0", "0"},
      {0x06, "5", "5"},        {0x05, "4", "4"},         {0x07, "6", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const pc_keys::Key* k = pc_keys::key_of_usage(pc_keys::usage_of_script_name(c.script));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(driver_code(*k), c.code);
    EXPECT_EQ(std::string(k->answer), c.answer);
    const ScanBytes press = pc_keys::set1_bytes(k->usage, true);
    ASSERT_EQ(press.n, k->e0 ? 2 : 1);
    EXPECT_EQ(press.b[press.n - 1], k->code);
  }
}

TEST(PcKeyTable, NamesAndCodesStandOnce) {
  std::set<int> usages, codes;
  std::set<std::string> doms, scripts;
  for (const pc_keys::Key& k : pc_keys::keys()) {
    SCOPED_TRACE(k.dom);
    EXPECT_TRUE(usages.insert(k.usage).second) << "usage twice";
    EXPECT_TRUE(codes.insert(driver_code(k)).second) << "code twice";
    EXPECT_TRUE(doms.insert(k.dom).second) << "KeyboardEvent.code twice";
    EXPECT_LT(k.code, 0x80);
    EXPECT_TRUE(pc_keys::has_key(k.usage));
    EXPECT_EQ(pc_keys::usage_of_dom_code(k.dom), k.usage);
    if (k.script == nullptr) continue;
    EXPECT_TRUE(scripts.insert(k.script).second) << "script name twice";
    for (const char* p = k.script; *p; ++p)
      EXPECT_FALSE(std::islower(static_cast<unsigned char>(*p))) << k.script;
    EXPECT_EQ(pc_keys::usage_of_script_name(k.script), k.usage);
  }
}

// What the documentation reads: every key has a legend, and a legend that
// the keyboard has twice is told apart by its block, but for the left and
// right keys of a pair (Ctrl, Shift, Alt, Windows), which are one to the user.
TEST(PcKeyTable, EveryKeyHasALegendThatNamesItInItsBlock) {
  std::set<std::pair<pc_keys::Block, std::string>> seen;
  for (const pc_keys::Key& k : pc_keys::keys()) {
    SCOPED_TRACE(k.dom);
    ASSERT_NE(k.caption, nullptr);
    EXPECT_STRNE(k.caption, "");
    const std::string dom = k.dom;
    if (dom.ends_with("Right")) {
      const pc_keys::Key* left = pc_keys::key_of_usage(
          pc_keys::usage_of_dom_code((dom.substr(0, dom.size() - 5) + "Left").c_str()));
      if (left != nullptr && std::string(left->caption) == k.caption) continue;
    }
    EXPECT_TRUE(seen.insert({k.block, k.caption}).second) << k.caption << " twice";
  }
  const int keypad_4 = pc_keys::usage_of_script_name("KP4");
  const int digit_4 = pc_keys::usage_of_script_name("4");
  EXPECT_EQ(pc_keys::key_of_usage(keypad_4)->block, pc_keys::Block::kKeypad);
  EXPECT_EQ(pc_keys::key_of_usage(digit_4)->block, pc_keys::Block::kMain);
  EXPECT_STREQ(pc_keys::key_of_usage(keypad_4)->caption, pc_keys::key_of_usage(digit_4)->caption);
}

// F11 and F12 excepted: being younger than the key service, they have
// codes of their own.
TEST(PcKeyTable, AnExtendedAnswerIsZeroAndTheScanCode) {
  int extended = 0;
  for (const pc_keys::Key& k : pc_keys::keys()) {
    SCOPED_TRACE(k.dom);
    if (k.answer.size() != 2) {
      EXPECT_LE(k.answer.size(), 1u);
      EXPECT_EQ(pc_keys::extended_code(k), 0);
      continue;
    }
    ++extended;
    const int own = k.dom == "F11"s ? 0x85 : k.dom == "F12"s ? 0x86 : k.code;
    EXPECT_EQ(k.answer[0], '\0');
    EXPECT_EQ(static_cast<unsigned char>(k.answer[1]), own);
    EXPECT_EQ(pc_keys::extended_code(k), own);
  }
  // F1-F12, the six editing keys above the arrows and the four arrows.
  EXPECT_EQ(extended, 22);
}

// What a terminal's character says of the key it came from.
TEST(PcKeyTable, ACharacterNamesTheMainKeyboardsKey) {
  for (const pc_keys::Key& k : pc_keys::keys()) {
    if (k.answer.size() != 1) continue;
    SCOPED_TRACE(k.dom);
    const pc_keys::Key* typing = pc_keys::key_typing(k.answer[0]);
    ASSERT_NE(typing, nullptr);
    if (k.block == pc_keys::Block::kKeypad && typing != &k) {
      EXPECT_NE(typing->block, pc_keys::Block::kKeypad);
      EXPECT_EQ(typing->answer, k.answer);
    } else {
      EXPECT_EQ(typing, &k);
    }
  }
  struct Case {
    char c;
    const char* dom;
    int alt;
  };
  const Case cases[] = {
      {'q', "KeyQ", 0x10}, {'m', "KeyM", 0x32},   {'1', "Digit1", 0x78}, {'0', "Digit0", 0x81},
      {'-', "Minus", 0x82}, {'=', "Equal", 0x83}, {'/', "Slash", 0},     {'\r', "Enter", 0},
      {'+', "NumpadAdd", 0}, {' ', "Space", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dom);
    const pc_keys::Key* k = pc_keys::key_typing(c.c);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->dom, c.dom);
    EXPECT_EQ(pc_keys::alt_code(*k), c.alt);
  }
  EXPECT_EQ(pc_keys::key_typing('Q'), nullptr);  // a shifted character is no key's own
  EXPECT_EQ(pc_keys::key_typing('\x7f'), nullptr);
}

TEST(PcKeyTable, PrintScreenHasTwoScriptNamesAndItsWrappedBytes) {
  for (const char* name : {"PRINTSCREEN", "PRTSC"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pc_keys::usage_of_script_name(name), pc_keys::kPrintScreen);
  }
  const ScanBytes b = pc_keys::set1_bytes(pc_keys::kPrintScreen, true);
  EXPECT_EQ(std::string(b.b, b.b + b.n), "\xE0\x2A\xE0\x37");
  for (const char* name : {"", "PAUSE", "esc", "F12", "KP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pc_keys::usage_of_script_name(name), 0);
  }
}

}  // namespace
