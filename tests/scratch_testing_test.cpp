// The tests' scratch folders: each one new and empty, gone with all in it
// when its owner goes, and never taken away by a forked child.
#include "scratch_testing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

using scratch_testing::ScratchDir;

// The tests let a ScratchDir end in an inner scope, by reset() or in a forked child, and then look
// at the disk through a path they noted beforehand. The moves and the fork check that exactly one
// object, in the process that made it, removes the folder.
TEST(ScratchDir, EachIsNewAndEmptyInTheTemporaryFolder) {
  const ScratchDir a("label"), b("label");
  EXPECT_NE(a.path(), b.path());
  for (const ScratchDir* d : {&a, &b}) {
    EXPECT_TRUE(fs::is_directory(d->path())) << d->path();
    EXPECT_TRUE(fs::is_empty(d->path())) << d->path();
    EXPECT_EQ(d->path().parent_path(), fs::temp_directory_path()) << d->path();
    EXPECT_EQ(d->path().filename().string().rfind("prismel-label-", 0), 0u) << d->path();
  }
  EXPECT_EQ(a / "x", a.path() / "x");
  EXPECT_EQ(a.string(), a.path().string());
}

TEST(ScratchDir, GoesWithEverythingInIt) {
  fs::path kept;
  {
    // A nested file and a fifo are put in, so removal has to go down into folders and cope with
    // more than regular files.
    const ScratchDir d;
    kept = d.path();
    fs::create_directories(d / "a" / "b");
    std::ofstream(d / "a" / "b" / "file") << "text";
    ::mkfifo((d / "fifo").c_str(), 0600);
  }
  EXPECT_FALSE(fs::exists(kept)) << kept;
}

TEST(ScratchDir, AMoveHandsTheFolderOn) {
  // An optional allows each object to be destroyed at a chosen point, the moved-from one first.
  std::optional<ScratchDir> from(std::in_place, "moved");
  const fs::path p = from->path();
  std::optional<ScratchDir> to(std::move(*from));
  EXPECT_EQ(to->path(), p);
  from.reset();
  EXPECT_TRUE(fs::is_directory(p)) << "the moved-from folder took it away";
  to.reset();
  EXPECT_FALSE(fs::exists(p)) << p;
}

TEST(ScratchDir, FollowsTmpdir) {
  const ScratchDir outer("outer");
  const char* was = std::getenv("TMPDIR");
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  const std::optional<std::string> old = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("TMPDIR", outer.string().c_str(), 1);
  fs::path inner;
  {
    const ScratchDir d("inner");
    inner = d.path();
  }
  // Put back before the check, so that later tests get their folders in the usual place.
  old ? ::setenv("TMPDIR", old->c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_EQ(inner.parent_path(), outer.path());
}

// As in a death test, whose child ends through exit() and so runs the
// destructors of the process's own objects.
TEST(ScratchDir, AForkedChildLeavesTheFolderToItsParent) {
  // Made before the fork, so the child inherits an object that carries the parent's pid.
  const ScratchDir& shared = scratch_testing::process_dir();
  std::ofstream(shared / "file") << "the parent's";
  ScratchDir mine("parent");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // exit() runs the destructors of static objects but not of locals. The inner scope therefore
  // destroys a moved object in the child, which must have kept the parent's pid.
  if (pid == 0) {
    { const ScratchDir moved(std::move(mine)); }
    std::exit(0);
  }
  int status = 0;
  // Once the child has been waited for, its destructors have run and the folders can be judged.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(shared / "file")) << "the child took the process's folder";
  EXPECT_TRUE(fs::is_directory(mine.path())) << "the child took the parent's folder";
}

}  // namespace
