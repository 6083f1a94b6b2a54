// The cache of converted figures: found again while nothing changed, missed
// when the model, the converter or an argument did, damaged entries thrown
// away, the least recently used removed beyond the bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../scratch_testing.h"
#include "conversion/conversion.h"

namespace fs = std::filesystem;
using conversion::FigureCache;

namespace {

// Stores figure texts under keys and checks when the cache gives them back, misses or deletes
// them. A key is derived from the model file, the converter file and the arguments; store keeps a
// text under it and find returns that text or nothing. Each test gets its own scratch folder with
// a small model and converter. File times are set by hand, since keys, the choice of what to
// remove and the clearing of leftovers depend on them.
const std::string kFigure =
    "Tetra\n4\n6\n1 1 1\n1 -1 -1\n-1 1 -1\n-1 -1 1\n0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n";

// The temporary stream closes before the function returns, so a set_time that follows is not
// undone by a late flush.
void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets access and modification time alike. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void set_time(const fs::path& path, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The order of a folder listing is unspecified, so callers may rely on the count or on file
// contents, not on positions.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  return out;
}

// The members are public because the cases below reach them through a Cache&, which a derived test
// class may not do with protected ones.
class Cache : public ::testing::Test {
 public:
  Cache() {
    write(model_, "v 0 0 0\n");
    write(converter_, "#!/bin/sh\n");
    set_time(model_, 1000);
  }
  std::string key(const std::vector<std::string>& args = {"--force"}) const {
    return cache_.key(model_, converter_, args);
  }
  // Must stay the first member: the paths and the cache below are built from it, and it is
  // destroyed after them.
  scratch_testing::ScratchDir dir_{"cache"};
  const fs::path model_ = dir_ / "m.obj", converter_ = dir_ / "converter";
  FigureCache cache_{(dir_ / "cache").string()};
};

TEST_F(Cache, AStoredFigureIsFoundAgainWhileNothingChanged) {
  const std::string k = key();
  ASSERT_FALSE(k.empty());
  EXPECT_FALSE(cache_.find(k)) << "nothing kept yet";
  std::string why;
  ASSERT_TRUE(cache_.store(k, kFigure, &why)) << why;
  EXPECT_EQ(cache_.find(k), kFigure);
  EXPECT_EQ(cache_.find(key()), kFigure) << "the same key once more";
  EXPECT_EQ(entries(dir_ / "cache").size(), 1u) << "no temporary file is left";
  FigureCache other((dir_ / "cache").string());
  EXPECT_EQ(other.find(k), kFigure) << "kept on disk, for the next run";
}

// Each change, made after the figure was kept, is a miss.
TEST_F(Cache, AnyChangeToTheModelTheConverterOrTheArgumentsIsAMiss) {
  const struct {
    const char* what;
    std::function<std::string(Cache&)> change;  // returns the new key
  } cases[] = {
      {"the model rewritten, its size and time as before",
       [](Cache& c) {
         // The new text is as long as the old one, 8 bytes, and the time is put back to 1000. A
         // key made of path, size and modification time alone would not notice.
         write(c.model_, "v 1 0 0\n");
         set_time(c.model_, 1000);
         return c.key();
       }},
      {"the model touched",
       [](Cache& c) {
         // The content stays the same here, so a new modification time is enough for a miss.
         set_time(c.model_, 2000);
         return c.key();
       }},
      {"the model replaced by a copy, as editors save",
       [](Cache& c) {
         // Path, content, size and modification time all end up as before; only the file behind
         // the name is another one.
         write(c.dir_ / "copy", "v 0 0 0\n");
         set_time(c.dir_ / "copy", 1000);
         fs::rename(c.dir_ / "copy", c.model_);
         return c.key();
       }},
      {"another option",
       [](Cache& c) {
         return c.key({"--force", "--up", "+Z"});
       }},
      {"the converter rebuilt",
       [](Cache& c) {
         write(c.converter_, "#!/bin/sh\nexit 0\n");
         return c.key();
       }},
      {"another model of the same content elsewhere",
       [](Cache& c) {
         fs::create_directories(c.dir_ / "sub");
         fs::copy_file(c.model_, c.dir_ / "sub/m.obj");
         set_time(c.dir_ / "sub/m.obj", 1000);
         // Calls the cache directly, since the fixture's key() is tied to model_. Only the path
         // differs in content terms, so equal models do not share an entry.
         return c.cache_.key((c.dir_ / "sub/m.obj").string(), c.converter_, {"--force"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because the files were rewritten in between and need not give the
    // earlier key again.
    const std::string before = key();
    ASSERT_TRUE(cache_.store(before, kFigure));
    const std::string after = c.change(*this);
    EXPECT_NE(after, before);
    EXPECT_FALSE(cache_.find(after));
    EXPECT_EQ(cache_.find(before), kFigure) << "the old entry is another key's";
    // Back to the start for the next case.
    write(model_, "v 0 0 0\n");
    write(converter_, "#!/bin/sh\n");
    // Has to follow the write of the model, which moves its time to now.
    set_time(model_, 1000);
  }
}

TEST_F(Cache, AModelThatCannotBeLookedAtHasNoKey) {
  // The empty string means that no key could be made. Both store and find refuse it, so such a
  // model is never mixed up with another.
  EXPECT_EQ(cache_.key((dir_ / "missing.obj").string(), converter_, {}), "");
  EXPECT_FALSE(cache_.store("", kFigure));
  EXPECT_FALSE(cache_.find(""));
}

TEST_F(Cache, ADamagedEntryIsThrownAwayAndBuiltAgain) {
  const std::string k = key();
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"one byte of the figure changed",
       [](const fs::path& p) {
         // Opening for both reading and writing keeps the content; out alone would empty the file.
         // One byte is overwritten and the length stays, so a size check would not find this
         // damage.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(-3, std::ios::end);
         f.put('9');
       }},
      {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 10); }},
      {"cut in its header", [](const fs::path& p) { fs::resize_file(p, 30); }},
      {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"longer", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "0 1\n"; }},
      {"another key's entry under this name",
       [](const fs::path& p) {
         std::ifstream in(p, std::ios::binary);
         std::string text((std::istreambuf_iterator<char>(in)), {});
         // The entry carries the model's name in its text. Changing it to "n.obj" keeps the length
         // but makes the entry speak of another model, so find has to compare more than the file
         // name.
         text[text.find("m.obj")] = 'n';
         write(p, text);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(cache_.store(k, kFigure));
    const std::vector<fs::path> kept = entries(dir_ / "cache");
    // The damage goes to kept[0], which must be the one entry there is; each round replaces the
    // entry of the round before.
    ASSERT_EQ(kept.size(), 1u);
    c.damage(kept[0]);
    // Nothing else runs between the damage and the next check, so it is find itself that deletes
    // the bad file.
    EXPECT_FALSE(cache_.find(k));
    EXPECT_FALSE(fs::exists(kept[0])) << "thrown away";
    ASSERT_TRUE(cache_.store(k, kFigure));
    EXPECT_EQ(cache_.find(k), kFigure) << "built again";
  }
}

TEST_F(Cache, BeyondItsBoundTheLeastRecentlyUsedEntriesGo) {
  const std::string body(1000, 'x');
  std::vector<std::string> keys;
  FigureCache large((dir_ / "small").string());
  for (int i = 0; i < 3; ++i) {
    // The keys differ in a single digit and the bodies are equal, so the entries have one size and
    // the first can stand for all.
    keys.push_back(key({"--entry", std::to_string(i)}));
    ASSERT_TRUE(large.store(keys.back(), body));
  }
  const std::vector<fs::path> kept = entries(dir_ / "small");
  ASSERT_EQ(kept.size(), 3u);
  const uintmax_t entry = fs::file_size(kept[0]);
  // The bound is 3.5 entries: three fit, a fourth makes 4, and removing one brings the folder back
  // under it.
  FigureCache small((dir_ / "small").string(), 3 * entry + entry / 2);  // room for three
  // Used long ago, in the order 1, 0, 2; then 1 is used now.
  const long used[] = {2000, 1000, 3000};
  // The listing does not tell which file belongs to which key, so the argument recorded inside
  // each entry decides its time.
  for (const fs::path& p : entries(dir_ / "small")) {
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (int i = 0; i < 3; ++i)
      if (text.find("arg " + std::to_string(i) + "\"") != std::string::npos) set_time(p, used[i]);
  }
  // This find must renew the entry's time. Without that, entry 1 with time 1000 would be the
  // oldest and go instead of entry 0.
  EXPECT_TRUE(small.find(keys[1]));
  keys.push_back(key({"--entry", "3"}));
  ASSERT_TRUE(small.store(keys.back(), body));
  EXPECT_FALSE(small.find(keys[0])) << "the least recently used goes first";
  EXPECT_TRUE(small.find(keys[1])) << "used just now";
  EXPECT_TRUE(small.find(keys[2]));
  EXPECT_TRUE(small.find(keys[3])) << "the new one stays";
  EXPECT_EQ(entries(dir_ / "small").size(), 3u);
}

TEST_F(Cache, ATemporaryFileLeftByAKilledStoreIsRemovedOnceItIsOld) {
  fs::create_directories(dir_ / "cache");
  const fs::path old_one = dir_ / "cache" / "0123.figure.AbCdEf";
  const fs::path new_one = dir_ / "cache" / "4567.figure.GhIjKl";
  const fs::path other = dir_ / "cache" / "notes.txt";
  for (const fs::path& p : {old_one, new_one, other}) write(p, "partial");
  set_time(old_one, 1000);
  // Made as old as the first leftover, so that only its name can be what saves it.
  set_time(other, 1000);
  // The clearing happens as part of a store; the new leftover still has the time of its writing.
  ASSERT_TRUE(cache_.store(key(), kFigure));
  EXPECT_FALSE(fs::exists(old_one));
  EXPECT_TRUE(fs::exists(new_one)) << "it may be being written now";
  EXPECT_TRUE(fs::exists(other)) << "not the cache's";
}

TEST_F(Cache, AFolderThatCannotBeMadeIsReported) {
  write(dir_ / "file", "not a folder");
  // The parent is a plain file, so the folder cannot be made even by a user whom permissions do
  // not stop.
  FigureCache blocked((dir_ / "file" / "prismel").string());
  std::string why;
  EXPECT_FALSE(blocked.store(key(), kFigure, &why));
  EXPECT_NE(why.find((dir_ / "file").string()), std::string::npos) << why;
  // A cache without a usable folder simply misses, so a lookup needs no check beforehand.
  EXPECT_FALSE(blocked.find(key()));
}

TEST(CacheFolder, ComesFromTheEnvironment) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Copied before setenv runs, because the text behind a getenv pointer may change or go away.
  // Afterwards xdg serves only to tell whether the variable was set.
  const std::string saved_xdg = xdg ? xdg : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CACHE_HOME", "/var/cache/me", 1);
  // HOME is set as well, which shows that an absolute XDG_CACHE_HOME comes first.
  EXPECT_EQ(FigureCache::default_folder(), "/var/cache/me/prismel");
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  EXPECT_EQ(FigureCache::default_folder(), "/home/someone/.cache/prismel")
      << "a relative folder is not taken";
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(FigureCache::default_folder(), "/home/someone/.cache/prismel");
  setenv("HOME", saved_home.c_str(), 1);
  // Restored only if it was set before; otherwise it stays unset, which is not the same as empty.
  if (xdg) setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1);
}

}  // namespace
