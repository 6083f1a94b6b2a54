// The trace: every string a valid JSON string (names that were fine stay
// byte for byte as they were), each line in the file as soon as its frame
// is written, and a write that fails leaving only whole lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "../file_testing.h"
#include "../scratch_testing.h"
#include "capture/capture.h"
#include "platform/graphics.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

using file_testing::lines_of;
using file_testing::slurp;

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsEverythingElse) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"lsphe04.dta", "\"lsphe04.dta\""},
      {"models/teapot.obj", "\"models/teapot.obj\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82.dta",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82.dta\""},
      {"it's ~ <odd> {name}\x7f", "\"it's ~ <odd> {name}\x7f\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nfeed\ttab\rcr\bbs\ffeed", "\"line\\nfeed\\ttab\\rcr\\bbs\\ffeed\""},
      {std::string("nul\0esc\x1b", 8), "\"nul\\u0000esc\\u001b\""},
      // Bytes that are no UTF-8: a Latin-1 name, a cut sequence, an overlong
      // form, a surrogate.
      {"caf\xe9", "\"caf\\u00e9\""},
      {"cut\xe2\x82", "\"cut\\u00e2\\u0082\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string json = json_string(c.text);
    EXPECT_EQ(json, c.json);
    const nlohmann::json parsed = nlohmann::json::parse(json);  // throws when invalid
    ASSERT_TRUE(parsed.is_string());
  }
  // Where the name is UTF-8, a JSON reader gets it back as it was.
  const std::string names[] = {"a\"b\\c\nd", std::string("\x01\x1f", 2), "\xc3\xa9\"\xe2\x82\xac"};
  for (const std::string& name : names)
    EXPECT_EQ(nlohmann::json::parse(json_string(name)).get<std::string>(), name);
}

// A projected frame of a figure, as the program hands one over.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    int driver = VGA, mode = VGAMED;
    initgraph(&driver, &mode, "");
    world_ = std::make_unique<World>(camera_);
    figure_.Open((std::string(PRISMEL_FIGURES) + "/lsphe04.dta").c_str());
    ASSERT_GT(figure_.n_point, 0);
    figure_.scale = 10000;
    camera_.Pos = Vector(0, 0, 28000);
    world_->Calc(figure_, box_.Pos, box_.Rot, SM_MONO);
  }
  void TearDown() override {
    world_.reset();
    closegraph();
  }
  FrameView frame(long n, const char* name) {
    return FrameView{n, name, SM_MONO, 65535, camera_, box_, figure_, *world_};
  }

  Camera camera_{0.5236f};
  Box box_;
  Figure figure_;
  std::unique_ptr<World> world_;
  const scratch_testing::ScratchDir dir_{"trace"};
};

TEST_F(Trace, AnOddFigureNameGivesValidJsonWithTheNameInIt) {
  const fs::path path = dir_.path() / "odd.jsonl";
  TraceWriter trace;
  std::string why;
  ASSERT_TRUE(trace.open(path, &why)) << why;
  const std::string names[] = {"say \"hi\".dta", "C:\\figs\\x.dta", "two\nlines.dta", "plain.dta"};
  for (long n = 1; n <= 4; ++n) trace.write(frame(n, names[n - 1].c_str()));
  ASSERT_TRUE(trace.close(&why)) << why;
  const auto lines = lines_of(slurp(path));
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::json j = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(j["figure"], names[i]);
    EXPECT_EQ(j["frame"], long(i + 1));
    EXPECT_EQ(j["points"].size(), size_t(world_->world_point_index));
  }
  // A name with nothing to escape is pasted as it is.
  EXPECT_NE(lines[3].find(",\"figure\":\"plain.dta\","), std::string::npos) << lines[3];
}

TEST_F(Trace, EachLineIsInTheFileAsSoonAsItsFrameIsWritten) {
  const fs::path path = dir_.path() / "live.jsonl";
  TraceWriter trace;
  std::string why;
  ASSERT_TRUE(trace.open(path, &why)) << why;
  for (long n = 1; n <= 3; ++n) {
    trace.write(frame(n, "lsphe04.dta"));
    // Read while the writer is still open, as after a kill.
    const std::string text = slurp(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines_of(text).size(), size_t(n));
    EXPECT_EQ(trace.lines_written(), n);
  }
  EXPECT_TRUE(trace.close(&why)) << why;
}

// In a child, under a file size limit that a line crosses.
TEST_F(Trace, AWriteThatFailsKeepsOnlyWholeLines) {
  TraceWriter probe;
  std::string why;
  const fs::path one = dir_.path() / "one.jsonl";
  ASSERT_TRUE(probe.open(one, &why));
  probe.write(frame(1, "lsphe04.dta"));
  ASSERT_TRUE(probe.close(&why));
  const long line = long(fs::file_size(one));
  for (const long limit : {line / 2, line, 2 * line + line / 3, 5 * line - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const fs::path path = dir_.path() / ("limit-" + std::to_string(limit));
    const fs::path report = dir_.path() / ("report-" + std::to_string(limit));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      TraceWriter trace;
      std::string why;
      if (!trace.open(path, &why)) _exit(3);
      const rlimit lim{rlim_t(limit), rlim_t(limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
      for (long f = 1; f <= 8; ++f) trace.write(frame(f, "lsphe04.dta"));
      const long kept = trace.lines_written();
      const bool ok = trace.close(&why);
      std::ofstream(report) << kept << ' ' << why;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer must survive the limit";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the failure is reported at the close";
    long kept = -1;
    std::string reason;
    {
      std::ifstream in(report);
      in >> kept;
      std::getline(in, reason);
    }
    EXPECT_NE(reason.find("File too large, at frame " + std::to_string(limit / line + 1)),
              std::string::npos)
        << reason;
    const std::string text = slurp(path);
    EXPECT_EQ(long(text.size()), (limit / line) * line) << "every whole line that fits, no more";
    EXPECT_EQ(long(lines_of(text).size()), kept);
    EXPECT_TRUE(text.empty() || text.back() == '\n');
  }
}

}  // namespace
