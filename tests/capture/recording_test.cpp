// The recording of a session: line by line as it goes, and a failing write
// (a size limit, a full disk) leaving a valid script up to its last line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../file_testing.h"
#include "../scratch_testing.h"
#include "capture/capture.h"

namespace fs = std::filesystem;

namespace {

using file_testing::slurp;

// Writes recordings to scratch files and reads them back through the script parser. The failing
// write runs in a forked child, because the size limit and the ignored signal would otherwise stay
// with the whole test process. The child passes its result back as an exit code and a report file,
// and the parent then checks what is left of the recording.
fs::path temp_path(const std::string& name) {
  return scratch_testing::process_dir() / ("rec-" + name);
}

TEST(Recording, EachLineIsInTheFileAsSoonAsItIsKnown) {
  const fs::path path = temp_path("lines");
  RecordingWriter rec;
  std::string why;
  ASSERT_TRUE(rec.open(path, &why)) << why;
  rec.answer("\r");
  rec.clock(1, 12, 0, 0, 0);
  const unsigned char up[] = {0xE0, 0x48};
  rec.keys(2, up, 2);
  // Read while the writer is still open, as after a kill.
  KeyScript script;
  std::string error;
  ASSERT_TRUE(parse_key_script(slurp(path), "rec", &script, &error)) << error;
  EXPECT_EQ(script.answer, std::optional<std::string>("\r"));
  ASSERT_EQ(script.events.size(), 1u);
  EXPECT_EQ(script.events[0].frame, 2);
  ASSERT_EQ(script.clock.size(), 1u);
  EXPECT_TRUE(rec.close(&why)) << why;
  fs::remove(path);
}

TEST(Recording, UnwritablePathsAreRefusedWithTheReason) {
  RecordingWriter rec;
  std::string why;
  EXPECT_FALSE(rec.open("/nonexistent-folder/rec.keys", &why));
  EXPECT_EQ(why, "No such file or directory");
  // The same writer is used again after a refused open, so a failure must leave it able to try
  // another path.
  EXPECT_FALSE(rec.open(fs::temp_directory_path().string(), &why));
  EXPECT_EQ(why, "Is a directory");
}

// In a child, under a file size limit that a write crosses.
TEST(Recording, AWriteThatFailsKeepsOnlyWholeLines) {
  for (const long limit : {75L, 100L, 163L, 500L}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const fs::path path = temp_path("limit-" + std::to_string(limit));
    const fs::path report = temp_path("report-" + std::to_string(limit));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // By default this signal ends the process. Once it is ignored, the write past the limit
      // fails with an error the writer can handle.
      signal(SIGXFSZ, SIG_IGN);
      RecordingWriter rec;
      std::string why;
      if (!rec.open(path, &why)) _exit(3);
      // Set after the open, so that only the writing of lines can meet the limit.
      const rlimit lim{rlim_t(limit), rlim_t(limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
      rec.answer("\r");
      // A clock line such as "1 clock 12:00:01.01" takes 20 bytes with its newline, so 59 frames
      // need at least 1180 bytes and cross even the limit of 500.
      for (long f = 1; f < 60; ++f) {
        const unsigned char b[] = {0xE0, 0x48};
        rec.keys(f, b, 2);
        rec.clock(f, 12, 0, int(f % 60), int(f % 100));
      }
      const bool ok = rec.close(&why);
      // The temporary stream is closed at the end of this statement. That matters because _exit
      // flushes no streams. The limit holds for this file too, so the reason has to be short.
      std::ofstream(report) << why;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code means something only after a normal exit, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status)) << "the writer must survive the limit";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the failure is reported at the close";
    const std::string why = slurp(report);
    EXPECT_NE(why.find("File too large"), std::string::npos) << why;
    EXPECT_NE(why.find("after frame"), std::string::npos) << why;
    const std::string text = slurp(path);
    EXPECT_LE(long(text.size()), limit);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a cut line is taken back: " << text;
    KeyScript script;
    std::string error;
    EXPECT_TRUE(parse_key_script(text, "rec", &script, &error)) << error;
    fs::remove(path);
    fs::remove(report);
  }
}

}  // namespace
