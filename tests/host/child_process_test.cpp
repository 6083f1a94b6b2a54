// Running a child: how it ended, its error stream read or left as ours, and a
// time limit that takes everything the child started with it.
#include "host/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/personality.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The script goes to the shell as a single argument, so it needs quoting only for the shell itself
// and for C++. Scripts below that end in `exec` turn the shell into the program named, which keeps
// the shell's process id and makes that program the direct child.
ChildResult run_shell(const std::string& script, const ChildOptions& options = {}) {
  return run_child("/bin/sh", {"sh", "-c", script}, options);
}

// A file that cannot be opened reads as an empty string, the same as an empty file; callers that
// parse a process id with std::stol would then throw.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the child writes to descriptor `fd` while it is ours, with our `fd`
// sent to a file meanwhile.
std::string caught_on(int fd, const std::string& script, const ChildOptions& options) {
  char name[] = "/tmp/prismel-child-test-XXXXXX";
  const int file = mkstemp(name);
  EXPECT_GE(file, 0);
  // Text still buffered by stdio has to leave before the descriptor is swapped, or it would later
  // be flushed into the file and counted as the child's.
  std::fflush(nullptr);
  // The duplicate keeps the original stream open while `fd` points at the file; without it there
  // would be nothing to restore.
  const int saved = dup(fd);
  dup2(file, fd);
  const ChildResult r = run_shell(script, options);
  // Our stream is put back before the first check after the run, so a failure message goes to the
  // real output and not into the file.
  dup2(saved, fd);
  close(saved);
  close(file);
  EXPECT_EQ(r.end, ChildResult::End::exited);
  // Opening the file by name gives a fresh read position at the start, whereas `file` shared its
  // position with the child's writes.
  const std::string text = read_all(name);
  std::remove(name);
  return text;
}

TEST(ChildProcess, TellsHowTheChildEnded) {
  // `status` has two meanings: the exit code when the child exited, the signal number when a
  // signal ended it. In the scripts `$$` is the shell's own id, so `kill` hits the child we
  // started and not a helper.
  struct Case {
    const char* script;
    ChildResult::End end;
    int status;
  } cases[] = {{"exit 0", ChildResult::End::exited, 0},
               {"exit 3", ChildResult::End::exited, 3},
               {"kill -TERM $$", ChildResult::End::signalled, SIGTERM},
               {"kill -SEGV $$", ChildResult::End::signalled, SIGSEGV}};
  for (const Case& c : cases) {
    // Each script runs without a limit in force and with one it never reaches. A limit of 0 must
    // not count as already expired: the child still ends in its own way.
    for (double limit : {0.0, 20.0}) {
      ChildOptions options;
      options.time_limit = limit;
      const ChildResult r = run_shell(c.script, options);
      EXPECT_EQ(r.end, c.end) << c.script << " limit " << limit;
      EXPECT_EQ(r.status, c.status) << c.script << " limit " << limit;
    }
  }
  EXPECT_EQ(signal_name(SIGSEGV), "Segmentation fault");
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
  // A failed start is told apart from a child that ran and returned an error code, and the reason
  // is the system's text for the missing file.
  const ChildResult r = run_child("/nonexistent/prismel-nothing", {"prismel-nothing"});
  EXPECT_EQ(r.end, ChildResult::End::not_started);
  EXPECT_EQ(r.reason, "No such file or directory");
}

TEST(ChildProcess, AReportOnAStandardStreamIsRefusedAndTheChildNotStarted) {
  char name[] = "/tmp/prismel-child-test-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string ran = std::string(name) + "/ran";
  // The three standard streams and a negative number all get the same refusal with the same
  // reason.
  for (int fd : {0, 1, 2, -1}) {
    ChildOptions options;
    options.report_fd = fd;
    const ChildResult r = run_shell("touch '" + ran + "'", options);
    EXPECT_EQ(r.end, ChildResult::End::not_started) << fd;
    EXPECT_EQ(r.reason, "a report descriptor below 3 would take the child's standard streams");
    // The script's only act is to create this file, so its absence shows that the shell never ran,
    // not merely that the result says so.
    EXPECT_NE(access(ran.c_str(), F_OK), 0) << fd;
  }
  rmdir(name);
}

TEST(ChildProcess, ReadsItsErrorStreamWhenAsked) {
  ChildOptions options;
  options.capture_error = true;
  // The line sent to standard output must not turn up in `error`; only the two error lines do, in
  // order and with their line feeds.
  ChildResult r = run_shell("echo to-out; echo first >&2; echo second >&2; exit 1", options);
  EXPECT_EQ(r.end, ChildResult::End::exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.error, "first\nsecond\n");

  // Far more than is kept: the child is not held up by a full pipe.
  options.time_limit = 20;
  // 2000 lines of 41 bytes make 82000 bytes, more than a Linux pipe holds by default (65536). If
  // reading stopped once enough was kept, the child would block on a write and end as timed_out at
  // 20 seconds instead of exiting with 0.
  r = run_shell(
      "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789 >&2; "
      "i=$((i+1)); done",
      options);
  EXPECT_EQ(r.end, ChildResult::End::exited);
  EXPECT_EQ(r.status, 0);
  // What is kept is the beginning of the stream: at least 4096 bytes and fewer than 5120, starting
  // with the first full line of 40 digits and its line feed.
  EXPECT_GE(r.error.size(), 4096u);
  EXPECT_LT(r.error.size(), 4096u + 1024u);
  EXPECT_EQ(r.error.compare(0, 41, "0123456789012345678901234567890123456789\n"), 0);
}

TEST(ChildProcess, KeepsOurStreamsUnlessQuiet) {
  ChildOptions loud;
  EXPECT_EQ(caught_on(2, "echo progress >&2", loud), "progress\n");
  EXPECT_EQ(caught_on(1, "echo out", loud), "out\n");
  ChildOptions quiet;
  quiet.quiet = true;
  EXPECT_EQ(caught_on(1, "echo out", quiet), "");
  EXPECT_EQ(caught_on(2, "echo progress >&2", quiet), "progress\n") << "quiet leaves its errors";
  // `quiet` stays set from above, so this last case has both options on: output silenced and
  // errors taken into the result.
  quiet.capture_error = true;
  EXPECT_EQ(caught_on(2, "echo progress >&2", quiet), "") << "captured, not ours";
}

// The child hangs and leaves a process of its own behind that holds nothing
// of ours: at the limit both are gone.
TEST(ChildProcess, ATimeLimitKillsEverythingTheChildStarted) {
  char name[] = "/tmp/prismel-child-test-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  close(file);
  for (bool capture : {false, true}) {
    ChildOptions options;
    options.time_limit = 1;
    options.capture_error = capture;
    const auto start = std::chrono::steady_clock::now();
    // The background sleep has all three streams redirected, so it holds no pipe that could reveal
    // it or delay the end. Its id is written with `>`, which replaces the one from the previous
    // round, and `exec` then makes the direct child a sleeper too.
    const ChildResult r = run_shell(
        std::string("sleep 60 </dev/null >/dev/null 2>&1 & echo $! >") + name + "; exec sleep 60",
        options);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.end, ChildResult::End::timed_out) << "capture " << capture;
    // Room for a loaded machine, but a limit taken three times over fails.
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 2.5);
    const pid_t left = pid_t(std::stol(read_all(name)));
    ASSERT_GT(left, 0);
    // Killed at once; its new parent reaps it soon after.
    bool gone = false;
    // Signal 0 sends nothing and only asks whether the process exists. A killed process that
    // nobody has reaped still exists, so the loop allows up to 1000 waits of 10 ms, about 10
    // seconds, for ESRCH to appear.
    for (int i = 0; i < 1000 && !gone; ++i) {
      gone = kill(left, 0) != 0 && errno == ESRCH;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the child's own process " << left << " outlived the limit";
    // After a failure the sleeper is ended here, so it does not linger for the rest of its minute.
    if (!gone) kill(left, SIGKILL);
  }
  std::remove(name);
}

// A limited child kept in our process group: it is there (a terminal's
// Ctrl-C reaches it), and at the limit it is killed.
TEST(ChildProcess, ALimitedChildInOurGroupIsKilledAtTheLimit) {
  // The fifth field of /proc/<pid>/stat is the process group. Cutting at spaces works because the
  // second field, the command name in brackets, has no space for `sh`.
  const std::string group_of_shell = "cut -d' ' -f5 /proc/$$/stat >&2";
  for (bool ours : {false, true}) {
    ChildOptions options;
    options.time_limit = 20;
    options.in_our_group = ours;
    options.capture_error = true;
    const ChildResult r = run_shell(group_of_shell, options);
    ASSERT_EQ(r.end, ChildResult::End::exited) << r.reason;
    // The comparison must hold exactly when `in_our_group` is set: with it the shell reports our
    // group, without it a different one, although both runs have a time limit.
    EXPECT_EQ(std::stol(r.error) == long(getpgrp()), ours) << "group " << r.error;
  }
  ChildOptions options;
  options.time_limit = 1;
  options.in_our_group = true;
  const auto start = std::chrono::steady_clock::now();
  // With `exec` the sleeper is the direct child. No helper is left over, which matters here
  // because killing the whole group would hit the test program as well.
  const ChildResult r = run_shell("exec sleep 60", options);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.end, ChildResult::End::timed_out);
  EXPECT_LT(took, 2.5);
}

// Fixed addresses are the child's alone; its peak memory is told.
TEST(ChildProcess, FixedAddressesAndThePeakMemory) {
  const std::string persona_of_shell = "cat /proc/$$/personality >&2";
  // The argument 0xffffffff asks for the current personality without changing it, so it serves
  // both as the reference here and as the check after each run.
  const unsigned ours = unsigned(personality(0xffffffff));
  for (bool fixed : {false, true}) {
    ChildOptions options;
    options.fixed_addresses = fixed;
    options.capture_error = true;
    const ChildResult r = run_shell(persona_of_shell, options);
    ASSERT_EQ(r.end, ChildResult::End::exited) << r.reason;
    // The kernel prints this value in hexadecimal without a prefix, hence base 16.
    const unsigned persona = unsigned(std::stoul(r.error, nullptr, 16));
    // The flag is added to whatever we already have, because a child inherits our personality. If
    // the tests themselves run with fixed addresses, both rounds expect the same value.
    EXPECT_EQ(persona, fixed ? ours | ADDR_NO_RANDOMIZE : ours) << r.error;
    EXPECT_EQ(unsigned(personality(0xffffffff)), ours) << "ours is as it was";
  }
  const ChildResult small = run_shell("exit 0");
  // `tr` turns the zero bytes into letters because a shell variable cannot hold them; otherwise
  // the string, and with it the memory, would stay small.
  const ChildResult large = run_shell("x=$(head -c 30000000 /dev/zero | tr '\\0' a); exit 0");
  ASSERT_EQ(large.end, ChildResult::End::exited);
  EXPECT_GT(small.peak_memory_kb, 0);
  EXPECT_LT(small.peak_memory_kb, 20000);
  EXPECT_GT(large.peak_memory_kb, 30000);  // the 30 MB string the shell held
}

// The report pipe: whole lines as they come, whatever the writes' sizes, the
// last one also without its line feed, a line too long cut at 64 KiB.
TEST(ChildProcess, HandsOverItsReportLineByLine) {
  // Longer than the 65536 bytes a report line may have: the last 4464 characters are dropped up to
  // the line feed, and the line `after` must still arrive whole and separate.
  const std::string long_line(70000, 'x');
  // In the case sent in pieces the writes are `o`, `ne\nt` and `wo\n`, so one write ends a line
  // and begins the next; the pauses make it likely that they are read separately.
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> lines;
  } cases[] = {
      {"two lines", "printf 'one\\ntwo\\n' >&3", {"one", "two"}},
      {"a line in pieces",
       "printf 'o' >&3; sleep 0.1; printf 'ne\\nt' >&3; sleep 0.1; printf 'wo\\n' >&3",
       {"one", "two"}},
      {"the last without its end", "printf 'one\\nlast' >&3", {"one", "last"}},
      {"empty lines", "printf '\\n\\nx\\n' >&3", {"", "", "x"}},
      {"nothing", "exit 0", {}},
      {"a line too long",
       "head -c 70000 /dev/zero | tr '\\0' x >&3; printf '\\nafter\\n' >&3",
       {long_line.substr(0, 64 * 1024), "after"}},
      {"its error stream apart", "echo err >&2; echo report >&3", {"report"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    ChildOptions options;
    options.capture_error = true;
    options.report_fd = 3;
    // The line is copied into a string of its own, so `got` does not depend on how long the viewed
    // bytes stay valid.
    options.on_report_line = [&](std::string_view line) { got.emplace_back(line); };
    const ChildResult r = run_shell(c.script, options);
    EXPECT_EQ(r.end, ChildResult::End::exited);
    EXPECT_EQ(r.status, 0);
    // The sizes must agree before the loop below, which uses an index from `got` in `c.lines`.
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.lines[i]) << i;
  }
}

TEST(ChildProcess, AReportLineArrivesWhileTheChildStillRuns) {
  // The child waits for a file that is made only once its first line came.
  char name[] = "/tmp/prismel-child-test-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string go = std::string(name) + "/go";
  ChildOptions options;
  options.time_limit = 60;
  options.report_fd = 3;
  std::vector<std::string> got;
  // This closes the loop between both sides: the temporary stream creates the empty file and
  // closes it at once, and the child polls for it every 0.05 seconds. If lines were held back
  // until the child ended, the child would never see the file and would end as timed_out after 60
  // seconds.
  options.on_report_line = [&](std::string_view line) {
    got.emplace_back(line);
    std::ofstream{go};
  };
  const ChildResult r = run_shell(
      "echo first >&3; while [ ! -e '" + go + "' ]; do sleep 0.05; done; echo second >&3", options);
  EXPECT_EQ(r.end, ChildResult::End::exited);
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));
  // rmdir takes only an empty directory, so the file has to go first.
  std::remove(go.c_str());
  rmdir(name);
}

TEST(ChildProcess, AskedToStopItKillsEverythingTheChildStartedAtOnce) {
  char name[] = "/tmp/prismel-child-test-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  close(file);
  ChildOptions options;
  options.report_fd = 3;
  options.capture_error = true;
  bool started = false;
  options.on_report_line = [&](std::string_view) { started = true; };
  int asked = 0;
  // The answer turns to false once a report line has come. The script writes the sleeper's id
  // before it says `ready`, so by the time the stop is asked for, the file read below is already
  // filled.
  options.keep_going = [&] {
    ++asked;
    return !started;
  };
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = run_shell(std::string("sleep 60 </dev/null >/dev/null 2>&1 & echo $! >") +
                                      name + "; echo ready >&3; exec sleep 60",
                                  options);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.end, ChildResult::End::stopped);
  EXPECT_LT(took, 20.0) << "no time limit, and the child would sleep for a minute";
  EXPECT_GE(asked, 2) << "asked before it started and again";
  const pid_t left = pid_t(std::stol(read_all(name)));
  ASSERT_GT(left, 0);
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = kill(left, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the child's own process " << left << " outlived the stop";
  if (!gone) kill(left, SIGKILL);
  std::remove(name);
}

TEST(ChildProcess, AReportDescriptorIsTheChildsAlone) {
  // A descriptor of ours with the number the child writes to stays ours.
  char name[] = "/tmp/prismel-child-test-XXXXXX";
  // A new descriptor takes the lowest free number, so this file may well sit on 3, the very number
  // the child writes to in the first round.
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  for (int fd : {3, 5}) {
    ChildOptions options;
    options.report_fd = fd;
    std::vector<std::string> got;
    options.on_report_line = [&](std::string_view line) { got.emplace_back(line); };
    const ChildResult r =
        run_shell("echo to" + std::to_string(fd) + " >&" + std::to_string(fd), options);
    EXPECT_EQ(r.status, 0) << fd;
    EXPECT_EQ(got, (std::vector<std::string>{"to" + std::to_string(fd)})) << fd;
  }
  close(file);
  // Had the child inherited our descriptor instead of the report pipe, its text would be in this
  // file.
  EXPECT_EQ(read_all(name), "") << "nothing reached our file";
  std::remove(name);
}

// A child started now and waited for later: it works meanwhile, and what it
// said then arrives at the wait, as run_child would have handed it over.
TEST(StartedChild, WorksWhileNobodyWaitsAndTellsAllAtTheWait) {
  char name[] = "/tmp/prismel-child-test-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string done = std::string(name) + "/done";
  ChildOptions options;
  options.time_limit = 60;
  options.capture_error = true;
  options.report_fd = 3;
  std::vector<std::string> got;
  int asked = 0;
  options.on_report_line = [&](std::string_view line) { got.emplace_back(line); };
  // It counts the calls and always agrees to go on, so `asked` shows whether anything consulted it
  // before the wait.
  options.keep_going = [&] { return ++asked > 0; };
  // Declared after the variables its callbacks refer to, the child is destroyed before them, also
  // when a failed ASSERT leaves the test early.
  StartedChild child;
  ASSERT_TRUE(child.start("/bin/sh",
                          {"sh", "-c",
                           "echo one >&3; echo oops >&2; echo two >&3; : > '" + done +
                               "'; exit 3"},
                          options));
  bool finished = false;
  // The script creates this file after its three messages, so its presence shows that they were
  // written with nobody waiting. The polling gives up after 2000 waits of 10 ms, about 20 seconds.
  for (int i = 0; i < 2000 && !finished; ++i) {
    finished = access(done.c_str(), F_OK) == 0;
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(finished) << "the child did its work before anybody waited";
  EXPECT_TRUE(got.empty()) << "nothing is handed over before the wait";
  EXPECT_EQ(asked, 0);
  const ChildResult r = child.wait();
  EXPECT_EQ(r.end, ChildResult::End::exited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.error, "oops\n");
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  std::remove(done.c_str());
  rmdir(name);
}

TEST(StartedChild, ItsTimeLimitRunsFromItsStart) {
  ChildOptions options;
  options.time_limit = 1;
  StartedChild child;
  ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", "exec sleep 60"}, options));
  // Half a second past the limit. A limit counted from the wait would take about another second
  // there, which the bound of 0.9 below catches.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = child.wait();
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.end, ChildResult::End::timed_out);
  EXPECT_LT(took, 0.9) << "the limit had passed before the wait";
}

TEST(StartedChild, OneThatCannotStartSaysWhyAtTheWait) {
  StartedChild child;
  // The failure is told twice: at once by the return value, and again with its reason by wait(),
  // which may still be called.
  EXPECT_FALSE(child.start("/no/such/program", {"x"}));
  const ChildResult r = child.wait();
  EXPECT_EQ(r.end, ChildResult::End::not_started);
  EXPECT_FALSE(r.reason.empty());
  child.stop();  // nothing to stop: no harm
}

// Stopped, or let go unwaited for, a child leaves nothing running: with a
// process group of its own, what it started goes too.
TEST(StartedChild, StoppedOrLetGoItLeavesNothingRunning) {
  const struct {
    const char* what;
    bool limited, by_stop;
  } cases[] = {
      {"stopped, with a time limit", true, true},
      {"let go, with a time limit", true, false},
      {"stopped, without", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char name[] = "/tmp/prismel-child-test-XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    close(file);
    ChildOptions options;
    if (c.limited) options.time_limit = 60;
    options.report_fd = 3;
    // Without a group of its own only the child itself is ours to end.
    const std::string script = c.limited ? std::string("sleep 60 </dev/null >/dev/null 2>&1 & echo $! >") +
                                               name + "; echo $$ >>" + name + "; exec sleep 60"
                                         : std::string("echo $$ >") + name + "; exec sleep 60";
    // Held by pointer so that reset() can run the destructor at a chosen moment, inside the timed
    // part.
    auto child = std::make_unique<StartedChild>();
    ASSERT_TRUE(child->start("/bin/sh", {"sh", "-c", script}, options));
    std::vector<pid_t> started;
    // Each round reads the whole file anew, so the list is cleared first; otherwise the same id
    // would be counted twice. Two ids are expected with a limit, the background sleeper and the
    // child itself, and one without.
    for (int i = 0; i < 2000 && started.size() < (c.limited ? 2u : 1u); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::istringstream in(read_all(name));
      started.clear();
      for (pid_t pid; in >> pid;) started.push_back(pid);
    }
    ASSERT_EQ(started.size(), c.limited ? 2u : 1u);
    const auto start = std::chrono::steady_clock::now();
    if (c.by_stop)
      child->stop();
    else
      child.reset();
    // The children sleep for 60 seconds, so ending within 20 shows they were killed and not waited
    // out.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              20.0);
    // For the child itself this also checks that it was reaped: as our own child it would
    // otherwise remain as a zombie and still answer signal 0.
    for (const pid_t pid : started) {
      bool gone = false;
      for (int i = 0; i < 1000 && !gone; ++i) {
        gone = kill(pid, 0) != 0 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(gone) << "process " << pid << " outlived it";
      if (!gone) kill(pid, SIGKILL);
    }
    std::remove(name);
  }
}

}  // namespace
