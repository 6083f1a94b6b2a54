// Recordings through prismel-replay: a session recorded from what the twin
// hands the program plays again through the very same frames with the
// recording alone, also with its lines in another order; recordings cut short
// play up to their last line; hand edits to the clock lines are refused with
// the line and status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../file_testing.h"
#include "../scratch_testing.h"

namespace fs = std::filesystem;

namespace {

using file_testing::lines_of;
using file_testing::slurp;

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

struct Outcome {
  int status;
  std::vector<std::string> trace;
  std::string err;
};

class Recordings : public ::testing::Test {
 protected:
  Outcome run(const std::string& program, const std::string& args) {
    const fs::path trace = dir_ / "trace.jsonl", err = dir_ / "err.txt";
    fs::remove(trace);
    const std::string cmd = program + " " + args + " --dir " + q(PRISMEL_FIGURES) + " --trace " +
                            q(trace) + " 2>" + q(err);
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, lines_of(slurp(trace)), slurp(err)};
  }

  // The script run on the twin with the session recorded; its trace.
  Outcome record(const std::string& script, long frames, fs::path* recording) {
    std::ofstream(dir_ / "script.keys") << script;
    *recording = dir_ / "rec.keys";
    return run(std::string(TWIN_RECORD) + " " + q(*recording),
               "--keys " + q(dir_ / "script.keys") + " --frames " + std::to_string(frames));
  }

  // The recording, or an edit of it, with no other option.
  Outcome replay(const std::string& recording_text) {
    std::ofstream(dir_ / "edited.keys") << recording_text;
    return run(PRISMEL_REPLAY, "--keys " + q(dir_ / "edited.keys"));
  }

  const scratch_testing::ScratchDir scratch_{"recorded"};
  const fs::path dir_ = scratch_.path();
};

// Each script ends with ESC, as a live session does; some keys arrive while
// the program stands still in a wait for a release.
struct Flight {
  const char* name;
  std::string script;
};

std::vector<Flight> flights() {
  return {
      {"every control",
       slurp(fs::path(PRISMEL_BITEXACT_FIXTURES) / "flight.keys") + "150 press ESC\n"},
      {"every figure and view",
       slurp(fs::path(PRISMEL_BITEXACT_FIXTURES) / "tour.keys") + "280 press ESC\n"},
      {"keys during waits",
       "2 press Q\n5 press F1\n8 press W\n9 release Q\n12 release F1\n20 press UP\n"
       "21 press KPENTER\n23 release UP\n30 release KPENTER\n31 press 5\n32 release 5\n"
       "33 press 5\n34 release 5\n40 release W\n45 press F1\n46 press ESC\n60 release F1\n"},
  };
}

TEST_F(Recordings, ARecordingAloneReplaysTheSameFrames) {
  for (const Flight& f : flights()) {
    SCOPED_TRACE(f.name);
    fs::path rec;
    const Outcome original = record(f.script, 1000, &rec);
    ASSERT_EQ(original.status, 0) << original.err;
    ASSERT_GT(original.trace.size(), 40u);
    const std::string recording = slurp(rec);
    EXPECT_NE(recording.find("answer bytes 0D\n"), std::string::npos) << recording.substr(0, 300);
    EXPECT_NE(recording.find("1 clock 12:00:00.00\n"), std::string::npos)
        << "the World's first reading";
    EXPECT_NE(recording.find(" bytes 01\n"), std::string::npos) << "the ESC that ended it";

    const Outcome again = replay(recording);
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(again.trace.size(), original.trace.size());
    for (size_t i = 0; i < again.trace.size(); ++i)
      ASSERT_EQ(again.trace[i], original.trace[i]) << "frame " << i + 1;
  }
}

TEST_F(Recordings, ACutRecordingPlaysUpToItsLastLine) {
  fs::path rec;
  const Outcome original = record(flights()[0].script, 1000, &rec);
  ASSERT_EQ(original.status, 0) << original.err;
  const std::vector<std::string> lines = lines_of(slurp(rec));
  // Also cut between a frame's key line and its clock reading.
  size_t before_reading = 0;
  for (size_t i = lines.size() / 2; i + 1 < lines.size() && !before_reading; ++i)
    if (lines[i].find(" clock ") == std::string::npos &&
        lines[i + 1].find(" clock ") != std::string::npos &&
        std::stol(lines[i]) == std::stol(lines[i + 1]))
      before_reading = i + 1;
  ASSERT_NE(before_reading, 0u) << "the flight has a key line right before a reading of its frame";
  for (const size_t keep :
       {size_t(3), lines.size() / 3, lines.size() / 2, before_reading, lines.size() - 2}) {
    SCOPED_TRACE("the first " + std::to_string(keep) + " lines");
    const std::vector<std::string> kept(lines.begin(), lines.begin() + ptrdiff_t(keep));
    const long last = std::stol(kept.back());
    const Outcome cut = replay(joined(kept));
    ASSERT_EQ(cut.status, 0) << cut.err;
    ASSERT_EQ(long(cut.trace.size()), last) << "runs through the frame its last line names";
    // The last frame may lack lines that were cut; those before it are whole.
    for (size_t i = 0; i + 1 < cut.trace.size(); ++i)
      ASSERT_EQ(cut.trace[i], original.trace[i]) << "frame " << i + 1;
  }
}

TEST_F(Recordings, HandEditedClockLinesAreRefusedWithTheirLine) {
  fs::path rec;
  const Outcome original = record(flights()[0].script, 1000, &rec);
  ASSERT_EQ(original.status, 0) << original.err;
  const std::vector<std::string> lines = lines_of(slurp(rec));
  std::vector<size_t> clocks;  // indices of the clock lines
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(" clock ") != std::string::npos) clocks.push_back(i);
  ASSERT_GE(clocks.size(), 5u);
  auto line_no = [](size_t index) { return ":" + std::to_string(index + 1) + ": "; };

  struct Edit {
    const char* what;
    std::vector<std::string> lines;
    std::string where;  // the line the message must name
  };
  std::vector<Edit> edits;
  {
    auto l = lines;  // the third reading left out: the fourth comes too late
    l.erase(l.begin() + ptrdiff_t(clocks[2]));
    edits.push_back({"a reading removed", l, line_no(clocks[3] - 1)});
  }
  {
    auto l = lines;  // a reading given twice for its frame: the second is named
    l.insert(l.begin() + ptrdiff_t(clocks[3]) + 1, l[clocks[2]]);
    edits.push_back({"a frame read twice", l, line_no(clocks[3] + 1)});
  }
  {
    auto l = lines;  // a reading moved one frame on, where the program reads none
    const std::string& c = l[clocks[2]];
    l[clocks[2]] = std::to_string(std::stol(c) + 1) + c.substr(c.find(' '));
    edits.push_back({"a reading moved to another frame", l, line_no(clocks[2])});
  }
  {
    auto l = lines;  // the last reading removed
    l.erase(l.begin() + ptrdiff_t(clocks.back()));
    edits.push_back({"the last reading removed", l, line_no(clocks[clocks.size() - 2])});
  }
  {
    auto l = lines;  // one reading more, before the ESC, which nothing reads
    const std::string esc = l.back();
    l.back() = std::to_string(std::stol(esc)) + " clock 12:30:00.00";
    l.push_back(esc);
    edits.push_back({"a reading too many", l, line_no(lines.size() - 1)});
  }
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const Outcome o = replay(joined(e.lines));
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("edited.keys" + e.where), std::string::npos)
        << "expected the message to name line" << e.where << "got: " << o.err;
  }
}

// The viewer names the user's figures as they were given; so must the
// replay, in its trace and on its pages, for the two to be the same.
// Every line takes its place by its frame: the recording with its frames in
// the reverse order (each frame's lines as they were) is the same flight.
TEST_F(Recordings, LinesInAnyFrameOrderReplayTheSameFrames) {
  fs::path rec;
  const Outcome original = record(flights()[2].script, 1000, &rec);
  ASSERT_EQ(original.status, 0) << original.err;
  std::vector<std::string> head, lines;
  for (const std::string& l : lines_of(slurp(rec)))
    (std::isdigit(static_cast<unsigned char>(l[0])) ? lines : head).push_back(l);
  ASSERT_GT(lines.size(), 10u);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return std::stol(a) > std::stol(b);
  });
  ASSERT_LT(std::stol(lines.back()), std::stol(lines.front()));
  head.insert(head.end(), lines.begin(), lines.end());
  const Outcome again = replay(joined(head));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.trace, original.trace);
}

TEST_F(Recordings, FiguresGivenByRelativePathsAreNamedAsGiven) {
  fs::create_directories(dir_ / "models");
  fs::copy_file(fs::path(PRISMEL_FIGURES) / "lsphe04.dta", dir_ / "c1.dta");
  fs::copy_file(fs::path(PRISMEL_FIGURES) / "lsphe05.dta", dir_ / "models" / "c.dta");
  std::ofstream(dir_ / "models" / "d.dta") << "no numbers here\n";
  std::ofstream(dir_ / "step.keys") << "3 press UP\n6 release UP\n12 press UP\n15 release UP\n";
  struct Case {
    const char* figures;
    std::vector<std::string> shown;  // the trace's figure names, in order
    bool bad_one = false;            // a file that is no figure: reported, the run goes on
  };
  const Case cases[] = {
      {"--figure c1.dta --figure models/c.dta", {"c1.dta", "models/c.dta"}},
      {"--figure ./c1.dta --figure models/", {"./c1.dta", "models/c.dta", "models/d.dta"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figures);
    const fs::path trace = dir_ / "trace.jsonl", text = dir_ / "text.txt";
    fs::remove(trace);
    // --dir elsewhere: the files are still those of the folder they were named in.
    const std::string cmd = "cd " + q(dir_) + " && " + PRISMEL_REPLAY + " " + c.figures +
                            " --dir / --keys step.keys --frames 20 --trace " + q(trace) +
                            " --text " + q(text) + " 2>" + q(dir_ / "err.txt");
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << slurp(dir_ / "err.txt");
    std::vector<std::string> shown;
    EXPECT_EQ(lines_of(slurp(trace)).size(), 20u) << "every frame ran";
    for (const std::string& line : lines_of(slurp(trace))) {
      const size_t at = line.find("\"figure\":\"");
      ASSERT_NE(at, std::string::npos) << line;
      const size_t from = at + 10;
      const std::string name = line.substr(from, line.find('"', from) - from);
      if (shown.empty() || shown.back() != name) shown.push_back(name);
    }
    EXPECT_EQ(shown, c.shown);
    if (c.bad_one) {
      const std::string written = slurp(text);
      EXPECT_NE(written.find("Cannot open input file <models/d.dta>: its point and line counts "
                             "cannot be read."),
                std::string::npos)
          << written;
      EXPECT_NE(slurp(dir_ / "err.txt").find("cannot open input file <models/d.dta>"),
                std::string::npos);
      EXPECT_EQ(written.find(dir_.string()), std::string::npos) << written;
    }
  }
}

}  // namespace
