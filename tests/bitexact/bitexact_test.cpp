// The whole program, through the recorder, against references recorded
// from a build known to be right: every trace line (floats to 9 digits,
// point slots, line lists), every frame's picture, the console text and the
// tones. Any change that moves a pixel or a float fails here.
#include <gtest/gtest.h>

#include <map>

#include "../scratch_testing.h"
#include "reference_runs.h"

using namespace bitexact;

namespace {

// Records each reference run through the external replay program and compares its output files
// with those kept in the fixtures folder. The tests share one cached recording per run, so
// whichever test asks first pays for it and the order of tests does not matter. Traces are
// compared line by line, frames by digest, selected pictures pixel by pixel, and text and tones as
// whole files. Each test checks the recorder's exit status before it reads any output.
const fs::path kFixtures = PRISMEL_FIXTURES;

fs::path work_dir() { return scratch_testing::process_dir().path(); }

// Each run is recorded once per process.
const Recording& recording(const ReferenceRun& run) {
  // Keyed by run name. Inserting into a std::map leaves existing elements in place, so references
  // returned earlier stay valid. A failed recording is kept as well and is not retried.
  static std::map<std::string, Recording> done;
  auto it = done.find(run.name);
  if (it == done.end()) {
    // The lookup has to come first: the arguments of emplace are evaluated before the call, so an
    // unconditional emplace would run the recorder again each time.
    it = done.emplace(run.name, record(PRISMEL_REPLAY, PRISMEL_FIGURES,
                                       kFixtures / (std::string(run.name) + ".keys"), run.frames,
                                       work_dir() / run.name))
             .first;
  }
  return it->second;
}

// Shows up to 120 characters around position `at`, with at most 60 before it. For at = 200 the
// window covers 140 to 259. `at` must not exceed the length of s, or substr may throw; the caller
// stops at the end of the shorter line.
std::string excerpt(const std::string& s, size_t at) {
  const size_t from = at < 60 ? 0 : at - 60;
  return (from ? "..." : "") + s.substr(from, 120) + (from + 120 < s.size() ? "..." : "");
}

std::string reference(const ReferenceRun& run, const std::string& suffix) {
  const fs::path p = kFixtures / (std::string(run.name) + suffix);
  // A fatal ASSERT cannot be used in a function that returns a value. The test therefore carries
  // on with an empty string, as slurp yields for a file it cannot open.
  EXPECT_TRUE(fs::exists(p)) << "missing reference " << p;
  return slurp(p);
}

TEST(BitExact, TracesMatchTheReference) {
  for (const ReferenceRun& run : reference_runs()) {
    // Such runs have no .jsonl reference; their traces are checked through the digests instead.
    if (!run.keep_trace) continue;
    SCOPED_TRACE(run.name);
    const Recording& r = recording(run);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = split_lines(reference(run, ".jsonl"));
    const std::vector<std::string> got = split_lines(slurp(r.dir / "trace.jsonl"));
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), want.size()) << "frames traced";
    // Stops after three differing frames, as one early change often alters the frames that follow.
    int reported = 0;
    for (size_t i = 0; i < want.size() && reported < 3; ++i) {
      if (got[i] == want[i]) continue;
      // When one line is a prefix of the other, the scan ends at the shorter one's end and reports
      // that position.
      size_t at = 0;
      while (at < want[i].size() && at < got[i].size() && want[i][at] == got[i][at]) ++at;
      ADD_FAILURE() << run.name << " frame " << i + 1 << " differs from character " << at
                    << "\n  expected: " << excerpt(want[i], at)
                    << "\n  got:      " << excerpt(got[i], at);
      ++reported;
    }
  }
}

TEST(BitExact, EveryFrameMatchesItsDigests) {
  for (const ReferenceRun& run : reference_runs()) {
    SCOPED_TRACE(run.name);
    const Recording& r = recording(run);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = split_lines(reference(run, ".digests"));
    // Yields one line per traced frame, so a picture without a trace line is not counted here.
    const std::vector<std::string> got = frame_digests(r);
    ASSERT_EQ(got.size(), want.size()) << "frames recorded";
    // Ties the stored reference to the run table: changing `frames` without rewriting the
    // references fails here.
    ASSERT_EQ(want.size(), size_t(run.frames));
    int reported = 0;
    for (size_t i = 0; i < want.size() && reported < 5; ++i) {
      if (got[i] == want[i]) continue;
      // "FRAME TRACE PICTURE": say which of the two moved.
      const bool trace_moved =
          want[i].substr(0, want[i].rfind(' ')) != got[i].substr(0, got[i].rfind(' '));
      // The last space splits the line: "7 aa bb" gives "7 aa" for the trace and " bb" for the
      // picture. A picture that cannot be read has the digest "unreadable" and so counts as moved.
      const bool picture_moved =
          want[i].substr(want[i].rfind(' ')) != got[i].substr(got[i].rfind(' '));
      ADD_FAILURE() << run.name << " frame " << i + 1 << ": " << (trace_moved ? "trace " : "")
                    << (picture_moved ? "picture " : "") << "changed\n  expected: " << want[i]
                    << "\n  got:      " << got[i];
      ++reported;
    }
  }
}

TEST(BitExact, PicturesMatchTheReference) {
  for (const ReferenceRun& run : reference_runs()) {
    const Recording& r = recording(run);
    ASSERT_EQ(r.status, 0) << r.err;
    for (long frame : run.pictures) {
      SCOPED_TRACE(std::string(run.name) + " frame " + std::to_string(frame));
      Picture want, got;
      std::string error;
      ASSERT_TRUE(read_picture(kFixtures / (std::string(run.name) + "-" + picture_name(frame)),
                               &want, &error))
          << error;
      ASSERT_TRUE(read_picture(r.dir / "png" / picture_name(frame), &got, &error)) << error;
      // Equal sizes make both pixel vectors equally long, which the shared index below relies on.
      ASSERT_EQ(got.width, want.width);
      ASSERT_EQ(got.height, want.height);
      size_t differ = 0, first = 0;
      for (size_t i = 0; i < want.pixels.size(); ++i) {
        if (want.pixels[i] == got.pixels[i]) continue;
        // The old count is tested before it is raised, so only the first mismatch sets `first`.
        // Pixels are stored row by row: index 1000 at width 640 is reported as (360, 1).
        if (differ++ == 0) first = i;
      }
      EXPECT_EQ(differ, 0u) << differ << " pixels differ; the first at ("
                            << first % size_t(want.width) << ", " << first / size_t(want.width)
                            << "): expected colour " << int(want.pixels[first]) << ", got "
                            << int(got.pixels[first]);
    }
  }
}

TEST(BitExact, TextAndTonesMatchTheReference) {
  for (const ReferenceRun& run : reference_runs()) {
    SCOPED_TRACE(run.name);
    const Recording& r = recording(run);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared byte for byte, line ends included.
    EXPECT_EQ(slurp(r.dir / "text.txt"), reference(run, ".text"));
    EXPECT_EQ(slurp(r.dir / "tones.txt"), reference(run, ".tones"));
  }
}

}  // namespace
