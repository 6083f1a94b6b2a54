#include "platform/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/pc_keys.h"

namespace terminal {
namespace {

struct termios saved;
struct termios raw;
std::atomic<bool> saved_valid{false};
std::atomic<bool> taken{false};  // the raw settings are in force
bool out_is_tty = false;
int pending_scan = -1;  // second half of an extended key

void put(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += w;
    n -= size_t(w);
  }
}

// Waits up to `ms` for a byte; -1 on timeout, -2 at end of input.
int next_byte(int ms) {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  int r = ::poll(&p, 1, ms);
  if (r == 0) return -1;
  if (r < 0) return errno == EINTR ? -1 : -2;
  unsigned char c;
  ssize_t n = ::read(STDIN_FILENO, &c, 1);
  if (n == 1) return c;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
  return -2;
}

// The keys a terminal sends as escape sequences, by the number of
// ESC [ n ~ and by the final letter of ESC [ X and ESC O X; their codes are
// those the PC's key table answers.
struct SequenceKey {
  int code;
  const char* key;  // KeyboardEvent.code
};
constexpr SequenceKey kTildeKeys[] = {
    {1, "Home"},   {7, "Home"},   {2, "Insert"}, {3, "Delete"}, {4, "End"},
    {8, "End"},    {5, "PageUp"}, {6, "PageDown"}, {11, "F1"},  {12, "F2"},
    {13, "F3"},    {14, "F4"},    {15, "F5"},    {17, "F6"},    {18, "F7"},
    {19, "F8"},    {20, "F9"},    {21, "F10"},   {23, "F11"},   {24, "F12"},
};
constexpr SequenceKey kFinalKeys[] = {
    {'A', "ArrowUp"}, {'B', "ArrowDown"}, {'C', "ArrowRight"}, {'D', "ArrowLeft"},
    {'H', "Home"},    {'F', "End"},       {'P', "F1"},         {'Q', "F2"},
    {'R', "F3"},      {'S', "F4"},
};

template <size_t N>
int scan_of(const SequenceKey (&keys)[N], int code) {
  for (const SequenceKey& k : keys)
    if (k.code == code) {
      const pc_keys::Key* key = pc_keys::key_of_dom_code(k.key);
      return key == nullptr ? 0 : pc_keys::extended_code(*key);
    }
  return 0;
}

// The second half of Alt+key, sent by the terminal as ESC and the key's
// character: the code the key service gives for Alt and that key, or the
// character itself for a key that has none.
int alt_scan(int c) {
  const int lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  const pc_keys::Key* k = pc_keys::key_typing(char(lower));
  const int code = k == nullptr ? 0 : pc_keys::alt_code(*k);
  return code != 0 ? code : c;
}

// After an ESC: a lone ESC, Alt+key, or the rest of a CSI / SS3 sequence.
int read_escape() {
  int c = next_byte(40);
  if (c < 0) return 27;
  if (c == 27) return 27;  // ESC twice, or Alt+ESC: ESC all the same
  if (c != '[' && c != 'O') {
    // Alt+key, sent by the terminal as ESC and the key: an extended key, as
    // the system's key service gives it.
    pending_scan = alt_scan(c);
    return 0;
  }
  int n = 0, first = -1, d;
  while ((d = next_byte(40)) >= 0) {
    if (d >= '0' && d <= '9') {
      n = n * 10 + (d - '0');
      if (n > 1000) n = 1000;
    } else if (d == ';') {
      if (first < 0) first = n;
      n = 0;
    } else {
      int scan = d == '~' ? scan_of(kTildeKeys, first < 0 ? n : first) : scan_of(kFinalKeys, d);
      pending_scan = scan;
      return 0;
    }
  }
  pending_scan = 0;
  return 0;
}

// Signals whose default action ends the process (SIGKILL cannot be caught).
constexpr int kEndingSignals[] = {SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV,   SIGBUS,    SIGFPE,
                                  SIGILL,  SIGTRAP, SIGSYS,  SIGALRM,   SIGUSR1,   SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM, SIGSTKFLT, SIGPWR};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction previous_action[NSIG];

bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP;
}

// The terminal back, then whatever the signal did before we came: its
// default action (so that the exit status tells the signal) or the handler
// that was there (a sanitizer's, say).
void on_ending_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  restore();
  sigaction(sig, &previous_action[sig], nullptr);
  // A fault the processor raised comes back by itself when the instruction
  // runs again; any other signal is sent once more, to act on return.
  if (!(is_fault(sig) && info && info->si_code > 0)) raise(sig);
  errno = saved_errno;
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  restore();
  struct sigaction stop {
  }, mine{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(sig, &stop, &mine);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(sig);  // stops here until continued
  sigaction(sig, &mine, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  take_again();
  errno = saved_errno;
}

void guard_signals() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);  // restore may run in the background
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  sa.sa_sigaction = on_ending_signal;
  for (int sig : kEndingSignals) {
    if (sigaction(sig, nullptr, &previous_action[sig]) != 0) continue;
    if (previous_action[sig].sa_handler == SIG_IGN) continue;  // ignored by whoever started us
    sigaction(sig, &sa, nullptr);
  }
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = on_stop_signal;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &sa, nullptr);
  }
  sa.sa_handler = on_continue;
  sigaction(SIGCONT, &sa, nullptr);
}

}  // namespace

void open() {
  out_is_tty = ::isatty(STDOUT_FILENO);
  if (!::isatty(STDIN_FILENO) || taken) return;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  raw = saved;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-C still interrupts (it acts as ESC); a stop or a core dump from the
  // keyboard would be a surprise in the middle of a flight.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  saved_valid = true;
  taken = true;
  guard_signals();
}

void restore() {
  if (!taken.exchange(false)) return;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void take_again() {
  if (!saved_valid || taken) return;
  // Only in the foreground: a job continued in the background leaves the
  // terminal to the shell.
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) taken = true;
}

void write(const char* s, size_t n) {
  std::string out;
  out.reserve(n + 16);
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\n') {
      out += out_is_tty ? "\r\n" : "\n";
    } else if (s[i] == '\r') {
      if (out_is_tty) out += '\r';
    } else {
      out += s[i];
    }
  }
  put(out.data(), out.size());
}

void clear() {
  if (out_is_tty) put("\033[H\033[2J", 7);
}

void go_to(int col, int row) {
  if (!out_is_tty) return;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "\033[%d;%dH", row, col);
  put(buf, size_t(n));
}

int read_key(const std::atomic<bool>* quit) {
  if (pending_scan >= 0) {
    int s = pending_scan;
    pending_scan = -1;
    return s;
  }
  for (;;) {
    if (quit && quit->load()) return 27;
    int c = next_byte(50);
    if (c == -1) continue;
    if (c == -2) return 27;
    if (!::isatty(STDIN_FILENO)) return c == '\n' ? 13 : c;
    switch (c) {
      case 27:
        return read_escape();
      case '\n':
        return 13;
      case 127:
        return 8;
      case 3:
        return 27;  // Ctrl-C, should the terminal pass it through
      default:
        return c;
    }
  }
}

}  // namespace terminal
