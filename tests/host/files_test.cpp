// Files beyond the C library's streams: names shown on one line, files
// written in whole pieces, the probe that makes nothing, and files that
// appear only once whole.
#include "host/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../file_testing.h"
#include "../scratch_testing.h"

namespace fs = std::filesystem;

namespace {

using file_testing::slurp;
using file_testing::write_file;

// Newline and tab get their short forms, and other control bytes become \x with two upper-case hex
// digits. Backslashes and quotes pass through unchanged, so the result is for display and cannot
// be turned back into the name for certain.
TEST(PrintableName, ControlCharactersAreEscapedAndTheRestKept) {
  struct Case {
    std::string name, shown;
  };
  // The row with a NUL passes its length, 8, because a string built from the bare literal would
  // stop at the NUL.
  const Case cases[] = {
      {"lsphe04.dta", "lsphe04.dta"},
      {"my models/teapot (1).obj", "my models/teapot (1).obj"},
      {"caf\xc3\xa9.obj", "caf\xc3\xa9.obj"},  // UTF-8 stays as it is
      {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
      {"two\nlines.obj", "two\\nlines.obj"},
      {"tab\there", "tab\\there"},
      {"cr\rbell\aesc\x1b[2J", "cr\\x0Dbell\\x07esc\\x1B[2J"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      {"\x01\x1f", "\\x01\\x1F"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable_name(c.name), c.shown);
  }
}

// A file's mode as the system has it, the type left out.
unsigned mode_of(const fs::path& p) {
  // stat follows links, so a link gives its target's mode. A failed stat gives 0, which matches
  // none of the modes the tests expect.
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Each test runs on a fresh fixture object. scratch_ must stay declared before dir_, which is
// initialised from it.
class Files : public ::testing::Test {
 protected:
  const scratch_testing::ScratchDir scratch_{"files"};
  const fs::path dir_ = scratch_.path();
  // Counts direct entries only, whatever their names, so a temporary file left in dir_ shows up in
  // the total.
  size_t entries() const {
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
};

TEST_F(Files, PiecesAreInTheFileAsSoonAsTheyAreWritten) {
  PieceFile f;
  std::string why;
  ASSERT_TRUE(f.open(dir_ / "pieces", &why)) << why;
  // The file is read back by its path while f is still open, so bytes held in a buffer inside f
  // would be missed.
  ASSERT_TRUE(f.write("one\n", 4));
  EXPECT_EQ(slurp(dir_ / "pieces"), "one\n");
  ASSERT_TRUE(f.write("two\n", 4));
  EXPECT_EQ(slurp(dir_ / "pieces"), "one\ntwo\n");
  EXPECT_TRUE(f.close(&why)) << why;
  EXPECT_FALSE(f.is_open());
  write_file(dir_ / "old", "a longer file that was there before\n");
  // The same object is opened again after its close.
  ASSERT_TRUE(f.open(dir_ / "old", &why)) << why;
  EXPECT_EQ(slurp(dir_ / "old"), "") << "opening empties the file";
  EXPECT_TRUE(f.close(&why));
  EXPECT_FALSE(f.open(dir_, &why));
  EXPECT_EQ(why, "Is a directory");
}

// In a child, under a file size limit that a piece crosses: the file keeps
// the whole pieces before it, and nothing after it is written.
TEST_F(Files, APieceThatCannotBeWrittenWholeIsTakenBack) {
  const std::string piece(100, 'x');
  // Limit 50 stops the first piece, 100 holds exactly one, and 250 holds two and cuts the third
  // after 50 bytes, which must be removed again to leave 200.
  for (const long limit : {50L, 100L, 250L}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const fs::path path = dir_ / ("limit-" + std::to_string(limit));
    // The size limit and the ignored signal belong to a process, so a child takes them and the
    // other tests run without them.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, which f
      // can then report.
      signal(SIGXFSZ, SIG_IGN);
      PieceFile f;
      std::string why;
      // _exit ends the child at once, so it never returns into the test runner it was forked from.
      if (!f.open(path, &why)) _exit(3);
      const rlimit lim{rlim_t(limit), rlim_t(limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
      int written = 0;
      // The loop goes on after a failure, and each write that succeeds adds 1.
      for (int i = 0; i < 5; ++i) written += f.write(piece.data(), piece.size());
      const bool later = f.write("y", 1);  // fits, but comes after the failure
      const bool closed = f.close(&why);
      // The result is packed into the exit status: tens count the pieces, 1 means the late write
      // got through, 5 that close reported success, 100 that the reason was wrong. The largest
      // sum, 156, fits the 8 bits a parent sees.
      _exit(written * 10 + (later ? 1 : 0) + (closed ? 5 : 0) +
            (why == "File too large" ? 0 : 100));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer must survive the limit";
    // Integer division gives the whole pieces: for 250 it is 2, so the status must be 20 and the
    // file 200 bytes long.
    EXPECT_EQ(WEXITSTATUS(status), (limit / 100) * 10)
        << "whole pieces written, none after the failure, the failure kept for the close";
    EXPECT_EQ(slurp(path), std::string(size_t(limit / 100) * 100, 'x'));
  }
}

TEST_F(Files, APieceFileIsMadeWithTheModeAsked) {
  // The umask is process-wide. It is fixed here so that 0666 gives 0644 wherever the test runs,
  // and the old one is kept to be put back.
  const mode_t mask = ::umask(022);
  PieceFile f;
  std::string why;
  // 022 clears no bit of 0600, so this mode arrives unchanged.
  ASSERT_TRUE(f.open(dir_ / "private", &why, 0600)) << why;
  EXPECT_TRUE(f.close(&why));
  ASSERT_TRUE(f.open(dir_ / "shared", &why)) << why;
  EXPECT_TRUE(f.close(&why));
  ::umask(mask);
  EXPECT_EQ(mode_of(dir_ / "private"), 0600u);
  EXPECT_EQ(mode_of(dir_ / "shared"), 0644u) << "0666 less the umask";
}

TEST_F(Files, FoldersAndWhatTheyHoldAreToldOrTheReasonWhyNot) {
  write_file(dir_ / "file", "x");
  fs::create_directory(dir_ / "folder");
  write_file(dir_ / "folder" / "a.dta", "");
  fs::create_directory(dir_ / "folder" / "inner");
  fs::create_directory_symlink(dir_ / "folder", dir_ / "link");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  struct Case {
    const char* name;
    bool looked, folder;
    const char* why;
  } cases[] = {
      {"file", true, false, ""},
      {"folder", true, true, ""},
      {"link", true, true, ""},  // followed
      {"missing", false, false, "No such file or directory"},
      {"dangling", false, false, "No such file or directory"},
      {"file/below", false, false, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / c.name;
    // Starts as the opposite of the expected answer, so a call that succeeds without setting it is
    // caught.
    bool folder = !c.folder;
    std::string why;
    EXPECT_EQ(path_is_folder(path, &folder, &why), c.looked);
    if (c.looked) {
      EXPECT_EQ(folder, c.folder);
    }
    EXPECT_EQ(why, c.why);
    // These two give no reason: a path that cannot be looked at is simply false.
    EXPECT_EQ(is_folder(path), c.folder);
    EXPECT_EQ(path_exists(path), c.looked);
  }
  // The old entry must be gone afterwards: the list is replaced, not added to.
  std::vector<std::string> names = {"left over"}, none;
  std::string why;
  ASSERT_TRUE(folder_names(dir_ / "link", &names, &why)) << why;
  // A directory is read in no promised order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.dta", "inner"})) << "no . and .., not deeper";
  EXPECT_FALSE(folder_names(dir_ / "missing", &none, &why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(folder_names(dir_ / "file", &none, &why));
  EXPECT_EQ(why, "Not a directory");
  // Here an empty string means that the folder can be written to.
  EXPECT_EQ(folder_write_fault(dir_), "");
  EXPECT_EQ(folder_write_fault(dir_ / "missing"), "No such file or directory");
}

TEST_F(Files, AWholeFileTakesAFreeNameOrOverwritesOnlyWhenAllowed) {
  using Step = WholeFileFault::Step;
  WholeFileFault fault;
  ASSERT_TRUE(write_whole_file(dir_ / "new", "first\n", false, &fault)) << fault.error;
  EXPECT_EQ(slurp(dir_ / "new"), "first\n");
  // With overwriting off, the text has already gone to a temporary file when the taken name is
  // found, so the fault comes at the place step.
  EXPECT_FALSE(write_whole_file(dir_ / "new", "second\n", false, &fault));
  EXPECT_EQ(fault.step, Step::place);
  EXPECT_EQ(fault.error, EEXIST);
  // rfind from position 0 can match only at the start, so this checks that the temporary name is
  // the target's path plus a dot and more.
  EXPECT_EQ(fault.temporary.rfind((dir_ / "new.").string(), 0), 0u) << fault.temporary;
  EXPECT_EQ(slurp(dir_ / "new"), "first\n") << "the file there is kept";
  ASSERT_TRUE(write_whole_file(dir_ / "new", "second\n", true, &fault)) << fault.error;
  EXPECT_EQ(slurp(dir_ / "new"), "second\n");
  // The folder itself is missing, so it fails a step earlier, when the temporary file is to be
  // made beside the target.
  EXPECT_FALSE(write_whole_file(dir_ / "no" / "such", "x", true, &fault));
  EXPECT_EQ(fault.step, Step::beside);
  EXPECT_EQ(fault.error, ENOENT);
  EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
}

TEST_F(Files, AFileThatCanBeWrittenIsToldWithoutMakingIt) {
  write_file(dir_ / "there", "old");
  fs::create_directory(dir_ / "sub");
  write_file(dir_ / "plain", "x");
  struct Case {
    std::string path;
    const char* reason;  // empty: writable
  };
  const Case cases[] = {
      {(dir_ / "new.gif").string(), ""},
      {(dir_ / "there").string(), ""},
      {"/dev/null", ""},
      {(dir_ / "sub").string(), "Is a directory"},
      {(dir_ / "missing" / "new.gif").string(), "No such file or directory"},
      {(dir_ / "plain" / "new.gif").string(), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why;
    // An empty reason doubles as the expected success.
    EXPECT_EQ(can_write_file(c.path, &why), *c.reason == '\0');
    EXPECT_EQ(why, c.reason);
  }
  // The three are there, sub and plain; new.gif was not created.
  EXPECT_EQ(entries(), 3u) << "the probe makes no file";
  EXPECT_EQ(slurp(dir_ / "there"), "old");
}

TEST_F(Files, AReplacingFileAppearsOnlyWhenCommitted) {
  const fs::path path = dir_ / "picture.gif";
  // The second round starts with the file committed by the first, and gives it the old text.
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an old file" : "a new file");
    if (existed) write_file(path, "old picture");
    ReplacingFile f;
    std::string why;
    ASSERT_TRUE(f.open(path, &why)) << why;
    // The caller closes this descriptor itself, and the commit still works afterwards.
    const int fd = f.copy_descriptor();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(fs::exists(path) ? slurp(path) : "(none)", existed ? "old picture" : "(none)")
        << "the path is untouched while the file is written";
    EXPECT_EQ(entries(), existed ? 2u : 1u) << "the file being written lies beside its path";
    ASSERT_TRUE(f.commit(&why)) << why;
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(entries(), 1u);
    EXPECT_FALSE(f.discard()) << "nothing is left to remove after a commit";
  }
  fs::remove(path);
}

TEST_F(Files, AReplacingFileThatIsDiscardedLeavesThePathAsItWas) {
  const fs::path path = dir_ / "picture.gif";
  {
    // The block ends f's life before the next checks; the second block relies on this, as it calls
    // neither commit nor discard.
    ReplacingFile f;
    std::string why;
    ASSERT_TRUE(f.open(path, &why)) << why;
    // True here, since there was an uncommitted file to remove.
    EXPECT_TRUE(f.discard());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(entries(), 0u);
  }
  write_file(path, "old picture");
  {
    ReplacingFile f;
    std::string why;
    ASSERT_TRUE(f.open(path, &why)) << why;
    const int fd = f.copy_descriptor();
    ASSERT_EQ(::write(fd, "half", 4), 4);
    ::close(fd);
  }  // gone without a commit: as a failure leaves it
  EXPECT_EQ(slurp(path), "old picture");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, AReplacingFileKeepsTheOldModeAndWritesThroughLinksAndDevices) {
  const fs::path path = dir_ / "shared.gif";
  write_file(path, "old");
  // 0640 differs from the 0644 a new file gets under the common umask of 022, so the mode must
  // come from the old file.
  fs::permissions(path, fs::perms(0640));
  fs::create_symlink(path, dir_ / "link.gif");
  ReplacingFile f;
  std::string why;
  ASSERT_TRUE(f.open(dir_ / "link.gif", &why)) << why;
  // Nothing was written, so the committed file is empty, which tells it from the old one.
  ASSERT_TRUE(f.commit(&why)) << why;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.gif")) << "the link stays a link";
  EXPECT_EQ(slurp(path), "") << "the file it names is replaced";
  EXPECT_EQ(mode_of(path), 0640u);
  // A device cannot be replaced: it is written as it is.
  ASSERT_TRUE(f.open("/dev/null", &why)) << why;
  ASSERT_TRUE(f.commit(&why)) << why;
  // Putting a new file in its place would have left a regular file here.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(f.open(dir_, &why));
  EXPECT_EQ(why, "Is a directory");
  EXPECT_FALSE(f.open(dir_ / "missing" / "x.gif", &why));
  EXPECT_EQ(why, "No such file or directory");
}

}  // namespace
