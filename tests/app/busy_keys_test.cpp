// Keys that come while the program is busy, on the headless machine with the
// live machine's queue: a key let go and pressed again during a command's
// tone is still held when the command's wait for its release first looks,
// so the command acts once, as on the PC, whose keyboard interrupt applies
// both bytes at once. A recording of such a session replays frame for frame.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "../file_testing.h"
#include "../scratch_testing.h"
#include "app/keyb.h"
#include "platform/headless.h"
#include "platform/input_log.h"
#include "platform/process.h"
#include "shell/session_capture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kFourDown{0x05}, kFourUp{0x85};
constexpr long long kRetraceUs = 1000000 / 70;

struct Arrival {
  long long at_us;
  Bytes bytes;
};

RecordingWriter recording;
TraceWriter trace;
long frames_seen = 0;

const InputListener listener{
    [](int key) { recording.answer(std::string(1, char(key))); },
    [](long frame, const unsigned char* b, size_t n) { recording.keys(frame, b, n); },
    [](long frame, const struct time& t) {
      recording.clock(frame, t.ti_hour, t.ti_min, t.ti_sec, t.ti_hund);
    }};

void observe(const Scene& s, FramePhase phase) {
  if (phase != FramePhase::projected) return;
  trace.write(scene_frame_view(s, ++frames_seen));
}

struct Session {
  std::vector<headless::Tone> tones;
  fs::path recording, trace;
};

// The viewer on the supplied figures, the help page answered, the keys
// coming as from a live keyboard; recorded and traced as the viewer does.
Session run(const std::vector<Arrival>& keys, const fs::path& dir) {
  Session out{{}, dir / "session.keys", dir / "session.jsonl"};
  std::string why;
  EXPECT_TRUE(recording.open(out.recording, &why)) << why;
  EXPECT_TRUE(trace.open(out.trace, &why)) << why;
  frames_seen = 0;
  EXPECT_EQ(chdir(PRISMEL_FIGURES), 0);
  headless::reset();
  for (auto& k : key) k = 0;  // the ESC that ended the last run is still down
  headless::queue_getch("\r");
  for (const Arrival& a : keys) headless::key_arrives(a.at_us, a.bytes);
  set_input_listener(&listener);
  set_frame_observer(observe);
  program_main();
  set_frame_observer(nullptr);
  set_input_listener(nullptr);
  EXPECT_TRUE(recording.close(&why)) << why;
  EXPECT_TRUE(trace.close(&why)) << why;
  out.tones = headless::tones();
  return out;
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Key 4 goes down between the second and third retrace, so it acts in frame
// 4, at 3 retraces: its click (3000 Hz, 10 ms) and, on line 0, the limit
// tone (1000 Hz, 100 ms); then it waits for the key's release.
constexpr long long kActs = 3 * kRetraceUs;
constexpr long long kToneEnds = kActs + 110000;

struct Case {
  const char* what;
  std::vector<Arrival> meanwhile;  // after the press, before the last release
  size_t pairs;                    // click-and-tone pairs
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class BusyKeys : public ::testing::TestWithParam<Case> {};

TEST_P(BusyKeys, ActAsThePcsKeyboardInterruptWould) {
  const Case& c = GetParam();
  const scratch_testing::ScratchDir dir("busy-keys");
  std::vector<Arrival> keys{{kActs - 5000, kFourDown}};
  keys.insert(keys.end(), c.meanwhile.begin(), c.meanwhile.end());
  keys.push_back({kActs + 600000, kFourUp});
  keys.push_back({kActs + 800000, {0x01}});
  const Session s = run(keys, dir.path());

  // The tones say when the program was busy: the bytes meant to come during
  // the tone did.
  ASSERT_GE(s.tones.size(), 2u);
  EXPECT_EQ(s.tones[0].start_ms, kActs / 1000);
  EXPECT_EQ(s.tones[1].start_ms + s.tones[1].length_ms, kToneEnds / 1000);
  std::vector<std::pair<unsigned, long long>> want;
  for (size_t i = 0; i < c.pairs; ++i) {
    want.push_back({3000, 10});
    want.push_back({1000, 100});
  }
  std::vector<std::pair<unsigned, long long>> got;
  for (const headless::Tone& t : s.tones) got.push_back({t.hz, t.length_ms});
  EXPECT_EQ(got, want);

  // The recording alone plays the same frames and the same tones.
  const fs::path again = dir / "again.jsonl", tones = dir / "tones.txt";
  const std::string cmd = std::string(PRISMEL_REPLAY) + " --dir " + q(PRISMEL_FIGURES) +
                          " --keys " + q(s.recording) + " --trace " + q(again) + " --tones " +
                          q(tones) + " 2>" + q(dir / "err.txt");
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << file_testing::slurp(dir / "err.txt");
  const std::vector<std::string> live = file_testing::lines_of(file_testing::slurp(s.trace));
  const std::vector<std::string> replayed = file_testing::lines_of(file_testing::slurp(again));
  ASSERT_GT(live.size(), 10u);
  ASSERT_EQ(replayed.size(), live.size()) << file_testing::slurp(s.recording);
  for (size_t i = 0; i < live.size(); ++i) ASSERT_EQ(replayed[i], live[i]) << "frame " << i + 1;
  EXPECT_EQ(file_testing::lines_of(file_testing::slurp(tones)).size(), got.size());
}

INSTANTIATE_TEST_SUITE_P(
    DuringTheTone, BusyKeys,
    ::testing::Values(
        Case{"let go and pressed again", {{kActs + 40000, kFourUp}, {kActs + 70000, kFourDown}}, 1},
        Case{"let go and pressed again at once", {{kActs + 50000, {0x85, 0x05}}}, 1},
        Case{"tapped twice",
             {{kActs + 20000, kFourUp},
              {kActs + 40000, kFourDown},
              {kActs + 60000, kFourUp},
              {kActs + 80000, kFourDown}},
             1},
        // The wait has seen the key let go before it is pressed again: two.
        Case{"let go after the tone, pressed again later",
             {{kToneEnds + 100000, kFourUp}, {kToneEnds + 300000, kFourDown}},
             2}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
