// The programs' command lines, run as the user runs them: --help, --version,
// usage errors and their status, and errors that are not usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../scratch_testing.h"

namespace fs = std::filesystem;

namespace {

// Runs the three programs through the shell and checks their exit status, stdout and stderr
// against expected text. Nearly all checks go through run, which gives back an Outcome, with
// path_of turning a program's plain name into the path to start. Larger tests walk tables of
// cases, while the manual page test takes its list from the help output itself. Each run has its
// own scratch folder as working directory, so relative names in the arguments resolve there and no
// state passes from one run to the next.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a run that never created its output
// files looks like one that printed nothing. The status check has to tell the two apart.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs with stdin from /dev/null and no display, so that a program that
// wrongly went on would end at its help page rather than open a window.
Outcome run(const std::string& program, const std::string& args) {
  // Must outlive both slurp calls below, because the output files are in this folder.
  const scratch_testing::ScratchDir dir("cmdline");
  // The paths are put in single quotes, so they must not hold one themselves. The arguments go in
  // as they are: the shell splits them at spaces, and a caller whose argument holds special
  // characters quotes it. If cd fails, && skips the program and the status is that of cd.
  const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                          program + "' " + args + " </dev/null >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  Outcome o;
  // This is the shell's status, which passes on that of the last command. A program that cannot be
  // found comes back as a nonzero status through env, and -1 means that the shell itself did not
  // exit normally.
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = slurp(dir / "out.txt");
  o.err = slurp(dir / "err.txt");
  return o;
}

struct Case {
  const char* program;
  // Shell text, not one argument: "--glasses blue" reaches the program as two.
  const char* args;
  int status;
  const char* in_out;  // must appear on stdout ("" for nothing)
  // A text here also requires stderr to begin with the program's name and a colon; "" requires
  // stderr to be empty.
  const char* in_err;  // must appear on stderr
  bool usage;          // the usage line on stderr
};

// Names other than the importer's and the viewer's fall through to the replay, so a further
// program needs its own branch here.
const char* path_of(const std::string& program) {
  if (program == "prismel-import") return PRISMEL_IMPORTER;
  return program == "prismel" ? PRISMEL_VIEWER : PRISMEL_REPLAY;
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  // Status 2 stands for usage errors and for paths that cannot be used alike, so the last column
  // is what separates them. For example, "--glases red-cyan" must exit with 2, leave stdout empty,
  // and write to stderr a message that starts with "prismel: ", names --glases and comes with the
  // usage line.
  const Case cases[] = {
      {"prismel", "--help", 0, "Usage: prismel [OPTIONS]", "", false},
      {"prismel", "-h", 0, "--version", "", false},
      {"prismel", "--version", 0, "prismel " PRISMEL_EXPECTED_VERSION "\n", "", false},
      {"prismel", "--bogus", 2, "", "--bogus", true},
      {"prismel", "--glases red-cyan", 2, "", "--glases", true},
      {"prismel", "/nonexistent/models", 2, "", "/nonexistent/models: No such file or directory",
       false},
      {"prismel", "--watch /nonexistent/a.obj", 2, "", "/nonexistent/a.obj: No such file", false},
      {"prismel", ".", 2, "", ".: no figure files or models in this folder", false},
      {"prismel", "--glasses blue", 2, "",
       "--glasses: 'blue' is none of red-green, red-cyan, red-blue", true},
      {"prismel", "--glasses", 2, "", "--glasses", true},
      {"prismel", "--shots /nonexistent/folder", 2, "",
       "--shots: /nonexistent/folder: No such file or directory", true},
      {"prismel", "--watch --record r.keys", 2, "", "--watch cannot go with --record", true},
      {"prismel", "--gif g.gif --watch", 2, "", "--watch cannot go with --gif", true},
      {"prismel", "--watch --record r.keys --gif g.gif", 2, "", "--watch cannot go with --record",
       true},
      {"prismel", "--shots /etc/hostname", 2, "", "--shots: /etc/hostname is not a folder", true},
      {"prismel", "--up sideways", 2, "", "--up: 'sideways' is none of +X, -X, +Y, -Y, +Z, -Z",
       true},
      {"prismel", "--feature-angle 190", 2, "", "--feature-angle", true},
      {"prismel", "--all-edges --feature-angle 20", 2, "", "--feature-angle excludes --all-edges",
       true},
      {"prismel-replay", "--up Z", 2, "", "--up: 'Z' is none of", true},
      {"prismel-replay", "--feature-angle 10 --all-edges", 2, "", "excludes", true},
      {"prismel", "--convert-limit 0", 2, "", "--convert-limit: a number of seconds", true},
      {"prismel", "--convert-limit -3", 2, "", "--convert-limit", true},
      {"prismel", "--convert-limit nan", 2, "", "--convert-limit: a number of seconds", true},
      {"prismel", "--convert-limit inf", 2, "", "--convert-limit: a number of seconds", true},
      {"prismel", "--convert-limit 1e7", 2, "", "--convert-limit: a number of seconds", true},
      {"prismel", "--convert-limit soon", 2, "", "--convert-limit: a number of seconds", true},
      {"prismel-import", "--report-fd 0 x.obj", 2, "", "--report-fd", true},
      {"prismel-import", "--report-fd 9 x.obj", 2, "", "--report-fd: 9: it is not open for writing",
       true},
      {"prismel", "--max-memory 8", 2, "", "--max-memory", true},
      {"prismel", "--max-memory many", 2, "", "--max-memory", true},
      {"prismel-replay", "--help", 0, "--first-key KEY", "", false},
      {"prismel-replay", "--aspect 5:4", 2, "", "--aspect: '5:4' is none of raw, 4:3", true},
      {"prismel-replay", "--glasses red-yellow", 2, "", "--glasses: 'red-yellow'", true},
      {"prismel-replay", "--version", 0, "prismel-replay " PRISMEL_EXPECTED_VERSION "\n", "",
       false},
      {"prismel-replay", "--frmaes 3", 2, "", "--frmaes", true},
      {"prismel-replay", "--figure /nonexistent/x.dta", 2, "",
       "--figure /nonexistent/x.dta: No such file", false},
      {"prismel-replay", "--figure .", 2, "", ": no figure files or models in this folder", false},
      {"prismel-replay", "--figure", 2, "", "--figure", true},
      {"prismel-replay", "--frames 0", 2, "", "--frames: '0' is not a whole number from 1", true},
      {"prismel-replay", "--frames x", 2, "", "--frames: 'x' is not a whole number from 1", true},
      {"prismel-replay", "--every -2", 2, "", "--every", true},
      // What CLI11's own checks would let through: a kind's number, numbers
      // that are not written as whole ones, and one too large to count.
      {"prismel", "--glasses 1", 2, "", "--glasses: '1' is none of red-green, red-cyan, red-blue",
       true},
      {"prismel-replay", "--frames 1.5", 2, "", "--frames: '1.5' is not a whole number from 1",
       true},
      {"prismel-replay", "--every 1e3", 2, "", "--every: '1e3' is not a whole number from 1", true},
      {"prismel-replay", "--every 0x10", 2, "", "--every: '0x10' is not a whole number from 1",
       true},
      {"prismel-replay", "--frames +1", 2, "", "--frames: '+1' is not a whole number from 1", true},
      {"prismel-replay", "--frames 99999999999999999999", 2, "",
       "--frames: '99999999999999999999' is not a whole number from 1", true},
      // An axis in small letters is taken; the replay then goes on to its folder.
      {"prismel-replay", "--up +y --dir /nonexistent/d", 2, "", "cannot enter /nonexistent/d",
       false},
      {"prismel-replay", "--frames", 2, "", "--frames", true},
      {"prismel-replay", "--clock 25:00:00.00", 2, "",
       "--clock: '25:00:00.00' is not a time of day", true},
      {"prismel-replay", "--first-key CTRLX", 2, "", "--first-key: 'CTRLX'", true},
      {"prismel-replay", "stray", 2, "", "stray", true},
      {"prismel-replay", "--keys /nonexistent/keys.txt", 2, "", "cannot read /nonexistent/keys.txt",
       false},
  };
  // The checks are EXPECT, not ASSERT, so a failing row does not hide the rows after it; the
  // command line in each message tells which row it was.
  for (const Case& c : cases) {
    const Outcome o = run(path_of(c.program), c.args);
    const std::string what = std::string(c.program) + " " + c.args;
    EXPECT_EQ(o.status, c.status) << what << "\nstderr: " << o.err;
    // Tests the first character: an empty text means that the stream must be empty, not that
    // anything will do.
    if (*c.in_out) {
      EXPECT_NE(o.out.find(c.in_out), std::string::npos) << what << "\nstdout: " << o.out;
    } else {
      EXPECT_EQ(o.out, "") << what << ": nothing on stdout after an error";
    }
    if (*c.in_err) {
      EXPECT_NE(o.err.find(c.in_err), std::string::npos) << what << "\nstderr: " << o.err;
      // rfind with position 0 can match only at the start, so nothing may be printed before the
      // message. The colon and space keep "prismel-replay: " from passing as "prismel: ".
      EXPECT_EQ(o.err.rfind(std::string(c.program) + ": ", 0), 0u)
          << what << ": the message names the program";
    } else {
      EXPECT_EQ(o.err, "") << what;
    }
    // Compares two truth values, so a usage line that is missing and one that is not wanted both
    // fail. A help page prints its own "Usage: " on stdout and does not count here.
    EXPECT_EQ(o.err.find("Usage: ") != std::string::npos, c.usage) << what << "\nstderr: " << o.err;
  }
}

// These lists are kept by hand: a new option or key is checked here only once it is added. The
// manual page test below reads its options from the help output instead.
TEST(CommandLine, HelpListsEveryOptionAndTheKeys) {
  const Outcome viewer = run(PRISMEL_VIEWER, "--help");
  for (const char* key :
       {"ESC", "F1 (hold)", "keypad ENTER", "Print Screen", "Home", "F11", "PATH", "--watch"})
    EXPECT_NE(viewer.out.find(key), std::string::npos) << key;
  for (const char* opt : {"--glasses", "--shots", "--version", "--help", "--up", "--feature-angle",
                          "--all-edges", "--convert-limit", "--max-memory"})
    EXPECT_NE(viewer.out.find(opt), std::string::npos) << opt;
  // The searched text stops before the closing bracket, so the help may say more after --gif.
  EXPECT_NE(viewer.out.find("(not with --record or --gif"), std::string::npos)
      << "--watch tells that it cannot go with a recording";
  const Outcome replay = run(PRISMEL_REPLAY, "--help");
  for (const char* opt : {"--dir", "--first-key", "--keys", "--frames", "--trace", "--png",
                          "--every", "--text", "--tones", "--clock", "--version", "--help",
                          "--figure", "--up", "--feature-angle", "--all-edges"})
    EXPECT_NE(replay.out.find(opt), std::string::npos) << opt;
}

// The long options that --help lists: "  -o,--output FILE ..." gives "output".
std::vector<std::string> help_options(const std::string& help) {
  std::vector<std::string> out;
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) {
    // Only lines with exactly two spaces before a hyphen count as option entries; section titles
    // and deeper indented description lines are passed over.
    if (line.rfind("  -", 0) != 0) continue;
    const size_t at = line.find("--");
    // An entry with only a short option has no long name to return.
    if (at == std::string::npos) continue;
    size_t end = at + 2;
    // The name ends at the first character that is neither a letter, a digit nor a hyphen, such as
    // a space, a comma or an equals sign. The cast is needed because isalnum is undefined for
    // negative char values.
    while (end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-'))
      ++end;
    // In "  -o,--output FILE" the two hyphens are at 5, the scan runs from 7 to 13, and the six
    // characters from 7 on are "output".
    out.push_back(line.substr(at + 2, end - at - 2));
  }
  return out;
}

TEST(CommandLine, ManualPagesShowEveryOption) {
  const std::pair<const char*, const char*> programs[] = {{PRISMEL_VIEWER, "prismel"},
                                                          {PRISMEL_REPLAY, "prismel-replay"},
                                                          {PRISMEL_IMPORTER, "prismel-import"}};
  for (const auto& [path, name] : programs) {
    const Outcome help = run(path, "--help");
    // An ASSERT leaves the whole test, so the programs after this one are not looked at either.
    ASSERT_EQ(help.status, 0) << name;
    const std::vector<std::string> options = help_options(help.out);
    // Guards the loop below: if the help layout changed and no options were recognised, the loop
    // would have nothing to check and the test would pass.
    EXPECT_GE(options.size(), 3u) << name << ": " << help.out;
    // A page that cannot be opened leaves the text empty, and then every option is reported as not
    // shown.
    std::ifstream in(std::string(PRISMEL_MANUALS) + "/" + name + ".1");
    std::stringstream page;
    page << in.rdbuf();
    for (std::string option : options) {
      // Manual sources write a literal hyphen as \-, so first-key is looked up as \-\-first\-key.
      std::string roff = "\\-\\-";
      for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.str().find(roff), std::string::npos)
          << name << "(1) does not show --" << option;
    }
  }
}

TEST(CommandLine, AScriptErrorIsReportedWithoutTheUsage) {
  const scratch_testing::ScratchDir dir("bad-keys");
  const fs::path script = dir / "bad-keys.txt";
  std::ofstream(script) << "4 press Q\n2 release QQ\n";
  // The script is named with its folder because run changes to a scratch folder of its own.
  const Outcome o = run(PRISMEL_REPLAY, "--keys '" + script.string() + "' --frames 5");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(script.string() + ":2: unknown key name 'QQ'"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("Usage"), std::string::npos) << o.err;
}

// A figure that cannot be loaded is told on stderr under the name of the
// program that tried (the viewer's, past its help page, is checked end to end).
TEST(CommandLine, LoadingMessagesNameTheirProgram) {
  // The process id keeps test processes that run at the same time from sharing this file.
  const fs::path bad = fs::temp_directory_path() / ("bad-" + std::to_string(getpid()) + ".stl");
  std::ofstream(bad) << "garbage\n";
  const std::string model = "'" + bad.string() + "'";
  const std::pair<const char*, std::string> cases[] = {
      {"prismel-replay", "--figure " + model + " --frames 2"},
      {"prismel-replay", "--dir . --frames 2"},  // the empty folder lacks lsphe04.dta
  };
  for (const auto& [program, args] : cases) {
    const Outcome o = run(path_of(program), args);
    const std::string what = std::string(program) + " " + args;
    // The text stops at the opening bracket because the file named after it differs between the
    // two cases.
    EXPECT_EQ(o.err.rfind(std::string(program) + ": cannot open input file <", 0), 0u)
        << what << "\nstderr: " << o.err;
  }
  // Reached even when a check above failed, since those are EXPECT; an ASSERT in the loop would
  // leave the file behind.
  fs::remove(bad);
}

// A name with a line feed, a tab or an escape stays on its line, escaped,
// in every message of every program.
TEST(CommandLine, NamesInMessagesStayOnOneLine) {
  struct NameCase {
    const char* program;
    std::string args;  // for sh: the names in single quotes, control characters as they are
    std::string line;  // a whole line the error stream must hold
    std::string tail;  // what would start a line if the name broke it
  };
  // In args, \n is a real line feed inside the shell's quotes; in line, \\n is the backslash and
  // letter that the message must show instead. So 'no<line feed>such.dta' has to come out as
  // no\nsuch.dta on one line, and no line may start with "such.dta". Where the start or end of a
  // message is not fixed, line holds only the part that is.
  const NameCase cases[] = {
      {"prismel", "'no\nsuch.dta'", "prismel: no\\nsuch.dta: No such file or directory\n",
       "such.dta"},
      {"prismel", "--gif 'a\tb/\nx.gif'",
       "prismel: --gif: cannot write a\\tb/\\nx.gif: No such file or directory\n", "x.gif"},
      {"prismel", "--trace 'c/\nx.jsonl'",
       "prismel: --trace: cannot write c/\\nx.jsonl: No such file or directory\n", "x.jsonl"},
      {"prismel", "--shots 'sh\nots'", "prismel: --shots: sh\\nots: No such file or directory\n",
       "ots"},
      {"prismel-replay", "--figure 'no\nsuch.dta'",
       "prismel-replay: --figure no\\nsuch.dta: No such file or directory\n", "such.dta"},
      {"prismel-replay", "--keys 'k\x1b[2J\n.keys'",
       "prismel-replay: --keys: cannot read k\\x1B[2J\\n.keys: No such file or directory\n",
       ".keys"},
      {"prismel-replay", "--frames 1 --trace 'd/\ntrace'",
       "/d/\\ntrace: No such file or directory\n", "trace"},
      {"prismel-import", "'m\nodel.obj'", "prismel-import: m\\nodel.obj: ", "odel.obj"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const Outcome o = run(path_of(c.program), c.args);
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find(c.line), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("\n" + c.tail), std::string::npos) << "the name broke a line: " << o.err;
    // With position 0, rfind gives either 0 or npos, so this too checks how the stream starts.
    EXPECT_NE(o.err.rfind(std::string(c.program) + ": ", 0), std::string::npos) << o.err;
  }
}

// A model the converter refuses: the viewer shows the converter's reason,
// the same whatever the model's name holds.
TEST(CommandLine, AConverterRefusalKeepsItsReasonWhateverTheName) {
  const scratch_testing::ScratchDir dir("odd-model");
  std::string reasons[2];
  // Both files get the same contents, so only the name can make the two reasons differ.
  const std::string names[2] = {"plain.stl", "odd\nname\t.stl"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    std::ofstream(dir / names[i]) << "garbage\n";
    const Outcome o =
        run(PRISMEL_REPLAY, "--figure '" + (dir / names[i]).string() + "' --frames 2");
    // Joining an empty name adds the trailing separator, and the file name follows directly. The
    // folder is expected unescaped, so its path must hold no character that the messages escape.
    const std::string start = "prismel-replay: cannot open input file <" +
                              (dir.path() / "").string() +
                              (i == 0 ? "plain.stl" : "odd\\nname\\t.stl") + ">: ";
    // Has to be an ASSERT: the cut below counts on the message starting with this text.
    ASSERT_EQ(o.err.rfind(start, 0), 0u) << o.err;
    const size_t end = o.err.find('\n');
    ASSERT_NE(end, std::string::npos);
    reasons[i] = o.err.substr(start.size(), end - start.size());
    // Without this, two empty reasons would compare as equal at the end.
    EXPECT_FALSE(reasons[i].empty());
  }
  // The reason may quote the name: escaped as the name is.
  std::string expected = reasons[0];
  // The 9 below is the length of "plain.stl"; keep them in step. Only the first mention is
  // replaced.
  const size_t at = expected.find("plain.stl");
  if (at != std::string::npos) expected.replace(at, 9, "odd\\nname\\t.stl");
  EXPECT_EQ(reasons[1], expected) << "the reason, not a piece of the name";
}

}  // namespace
