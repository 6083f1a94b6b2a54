// prismel's --record, --trace and --gif where they cannot be written: refused
// before the help page with the path and the reason; a recording whose disk
// fills is kept up to its last whole line, and the viewer says so at the end.
// Run with no display: the viewer ends at the graphics error, after its
// help page, the first key and the World's first clock reading.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../file_testing.h"
#include "../scratch_testing.h"
#include "capture/capture.h"

namespace fs = std::filesystem;

namespace {

using file_testing::slurp;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class ViewerCapture : public ::testing::Test {
 protected:
  // `limit` runs the viewer under a file size limit; its stderr goes through
  // a pipe, which no limit cuts.
  Outcome run(const std::string& args, const std::string& limit = "") {
    const std::string cmd = "cd '" + dir_.string() + "' && printf '\\r\\r' | env -u DISPLAY -u " +
                            "WAYLAND_DISPLAY " + limit + " '" + PRISMEL_VIEWER + "' " + args +
                            " 2>&1 >out.txt | cat >err.txt; exit ${PIPESTATUS[1]}";
    const int rc = std::system(("bash -c \"" + escape(cmd) + "\"").c_str());
    Outcome o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = slurp(dir_ / "out.txt");
    o.err = slurp(dir_ / "err.txt");
    return o;
  }

  static std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '"' || c == '$' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }

  const scratch_testing::ScratchDir scratch_{"viewer-capture"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(ViewerCapture, UnwritablePathsAreRefusedBeforeTheHelpPage) {
  struct Case {
    const char* option;
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"--record", "/nonexistent-folder/session.keys", "No such file or directory"},
      {"--trace", "/nonexistent-folder/session.jsonl", "No such file or directory"},
      {"--gif", "/nonexistent-folder/session.gif", "No such file or directory"},
      {"--record", fs::temp_directory_path().string(), "Is a directory"},
      {"--gif", fs::temp_directory_path().string(), "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.path);
    const Outcome o = run(std::string(c.option) + " '" + c.path + "'");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("prismel: " + std::string(c.option) + ": cannot write " + c.path + ": " +
                         c.reason),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.out.find("ESC Exit"), std::string::npos) << "no help page: " << o.out;
  }
}

// The GIF is made at the end: a session that ends before (here: refused for
// another output) leaves no file at its path, nor anything beside it.
TEST_F(ViewerCapture, TheGifPathIsAskedAboutWithoutMakingAFile) {
  const Outcome o = run("--gif session.gif --trace /nonexistent-folder/session.jsonl");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_NE(o.err.find("--trace: cannot write"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(dir_ / "session.gif"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "out.txt"}));
}

TEST_F(ViewerCapture, AFullDiskIsToldAtTheEndAndTheRecordingKeptToItsLastLine) {
  struct Case {
    const char* what;
    std::string args, limit, message;
    bool kept;  // a file to read back
  };
  const Case cases[] = {
      {"a full disk", "--record /dev/full", "", "is incomplete: No space left on device", false},
      {"a size limit", "--record session.keys", "prlimit --fsize=100",
       "is incomplete: File too large", true},
      // The GIF's replay says why it failed.
      {"a full disk for the GIF", "--gif /dev/full", "",
       "prismel-replay: cannot write /dev/full: cannot finish the file: No space left on device",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = run(c.args, c.limit);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("ESC Exit"), std::string::npos) << "the help page: " << o.out;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    if (!c.kept) continue;
    const std::string text = slurp(dir_ / "session.keys");
    EXPECT_LE(text.size(), 100u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "only whole lines: " << text;
    KeyScript script;
    std::string error;
    EXPECT_TRUE(parse_key_script(text, "session.keys", &script, &error)) << error;
    EXPECT_EQ(script.answer, std::optional<std::string>("\r")) << "what was written is kept";
  }
}

TEST_F(ViewerCapture, WithoutAWindowTheRecordingHoldsTheAnswerAndTheFirstReading) {
  const Outcome o = run("--record session.keys --trace session.jsonl");
  EXPECT_EQ(o.status, 0) << o.err;
  KeyScript script;
  std::string error;
  ASSERT_TRUE(parse_key_script(slurp(dir_ / "session.keys"), "session.keys", &script, &error))
      << error;
  EXPECT_EQ(script.answer, std::optional<std::string>("\r"));
  ASSERT_EQ(script.clock.size(), 1u) << "the World's reading before frame 1";
  EXPECT_EQ(script.clock[0].frame, 1);
  EXPECT_TRUE(script.events.empty());
  EXPECT_EQ(slurp(dir_ / "session.jsonl"), "") << "no frame ran";
}

}  // namespace
