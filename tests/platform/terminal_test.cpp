// The terminal as the system's key service: what the terminal sends becomes
// the keys getch gives, in a real pseudo-terminal on standard input.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace {

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    saved_stdin_ = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin_, 0);
    ASSERT_EQ(dup2(slave_, STDIN_FILENO), STDIN_FILENO);
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &before_), 0);
    terminal::open();
  }
  void TearDown() override {
    terminal::restore();
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    close(slave_);
    close(master_);
  }

  std::vector<int> keys_for(const std::string& typed, size_t n) {
    EXPECT_EQ(write(master_, typed.data(), typed.size()), ssize_t(typed.size()));
    std::vector<int> got;
    for (size_t i = 0; i < n; ++i) got.push_back(terminal::read_key(&never_));
    return got;
  }

  int master_ = -1, slave_ = -1, saved_stdin_ = -1;
  struct termios before_ {};
  std::atomic<bool> never_{false};
};

TEST_F(TerminalKeys, WhatTheTerminalSendsBecomesKeys) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"a letter", "x", {'x'}},
      {"Enter", "\r", {13}},
      {"ESC alone", "\x1b", {27}},
      {"ESC twice", "\x1b\x1b", {27}},
      {"Alt+X", "\x1bx", {0, 0x2D}},
      {"Alt+Shift+Q", "\x1bQ", {0, 0x10}},
      {"Alt+M", "\x1bm", {0, 0x32}},
      {"Alt+1",
       "\x1b"
       "1",
       {0, 0x78}},
      {"Alt+0",
       "\x1b"
       "0",
       {0, 0x81}},
      {"Alt+comma", "\x1b,", {0, ','}},
      {"cursor up", "\x1b[A", {0, 72}},
      {"F1 (SS3)", "\x1bOP", {0, 59}},
      {"F5", "\x1b[15~", {0, 63}},
      {"Delete with a modifier", "\x1b[3;5~", {0, 83}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_for(c.typed, c.keys.size()), c.keys) << c.what;
    // Nothing of the sequence is left over for the next key.
    EXPECT_EQ(keys_for("z", 1), std::vector<int>{'z'}) << "after " << c.what;
  }
}

// Every sequence a terminal sends for a key, and what it becomes: by the
// number of ESC [ n ~, with or without a modifier after it; by the final
// letter of ESC [ X and ESC O X; Alt and every printable character.
TEST_F(TerminalKeys, EverySequenceBecomesItsKey) {
  const std::map<int, int> tilde = {
      {1, 0x47},  {7, 0x47},  {2, 0x52},  {3, 0x53},  {4, 0x4F},  {8, 0x4F},  {5, 0x49},
      {6, 0x51},  {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40},
      {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
  };
  for (int n = 0; n <= 40; ++n) {
    const int want = tilde.count(n) ? tilde.at(n) : 0;
    const std::string number = std::to_string(n);
    EXPECT_EQ(keys_for("\x1b[" + number + "~", 2), (std::vector<int>{0, want})) << n;
    EXPECT_EQ(keys_for("\x1b[" + number + ";2~", 2), (std::vector<int>{0, want})) << n << ";2";
  }
  const std::map<char, int> final_letter = {
      {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47},
      {'F', 0x4F}, {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E},
  };
  for (char x = 'A'; x <= 'Z'; ++x) {
    const int want = final_letter.count(x) ? final_letter.at(x) : 0;
    for (const char* intro : {"\x1b[", "\x1bO", "\x1b[1;5"})
      EXPECT_EQ(keys_for(intro + std::string(1, x), 2), (std::vector<int>{0, want}))
          << intro + 1 << x;
  }
  // Alt and a letter gives the letter key's code, Alt and the main row's
  // digits, minus and equals 78h-83h; Alt and anything else the character.
  const std::map<char, int> alt = {
      {'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}, {'e', 0x12}, {'f', 0x21}, {'g', 0x22},
      {'h', 0x23}, {'i', 0x17}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'m', 0x32}, {'n', 0x31},
      {'o', 0x18}, {'p', 0x19}, {'q', 0x10}, {'r', 0x13}, {'s', 0x1F}, {'t', 0x14}, {'u', 0x16},
      {'v', 0x2F}, {'w', 0x11}, {'x', 0x2D}, {'y', 0x15}, {'z', 0x2C}, {'1', 0x78}, {'2', 0x79},
      {'3', 0x7A}, {'4', 0x7B}, {'5', 0x7C}, {'6', 0x7D}, {'7', 0x7E}, {'8', 0x7F}, {'9', 0x80},
      {'0', 0x81}, {'-', 0x82}, {'=', 0x83},
  };
  for (int c = 0x20; c < 0x7F; ++c) {
    if (c == '[' || c == 'O') continue;  // these begin a sequence
    const char lower = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const int want = alt.count(lower) ? alt.at(lower) : c;
    EXPECT_EQ(keys_for("\x1b" + std::string(1, char(c)), 2), (std::vector<int>{0, want}))
        << "Alt+" << char(c);
  }
  EXPECT_EQ(keys_for("z", 1), std::vector<int>{'z'}) << "nothing left over";
}

TEST_F(TerminalKeys, RawWhileOpenAndBackAfterRestore) {
  struct termios now {};
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
  terminal::restore();
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &now), 0);
  EXPECT_EQ(now.c_lflag, before_.c_lflag);
  EXPECT_EQ(now.c_cc[VSUSP], before_.c_cc[VSUSP]);
  EXPECT_EQ(now.c_cc[VQUIT], before_.c_cc[VQUIT]);
}

}  // namespace
