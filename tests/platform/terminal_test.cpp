// The terminal as the system's key service: what the terminal sends becomes
// the keys getch gives, in a real pseudo-terminal on standard input.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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
