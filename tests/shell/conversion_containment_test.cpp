// The viewer's converter child, contained: the memory limit the viewer was
// given reaches it, and models that crash the model library inside it
// (kept in fuzz/known) come back as a reason, never take the viewer along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../file_testing.h"
#include "../scratch_testing.h"
#include "host/limits.h"
#include "shell/model_conversion.h"

namespace {

namespace fs = std::filesystem;

// Models are handed to convert_model, which runs the converter as a child process, and the tests
// look at the arguments that child got, the reason that came back and the temporary folder
// afterwards. The converter program, its memory limit and TMPDIR belong to the whole process, so
// SetUp sets them for each test and TearDown takes back the limit and TMPDIR. The private TMPDIR
// lets a test see whether a conversion left files behind.
class ConverterContainment : public ::testing::Test {
 protected:
  void SetUp() override {
    set_converter_program(PRISMEL_IMPORT);
    set_converter_memory_limit(0);
    setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
    fs::create_directories(dir.path() / "tmp");
  }
  void TearDown() override {
    set_converter_memory_limit(0);
    unsetenv("TMPDIR");
  }
  scratch_testing::ScratchDir dir{"containment"};
};

// The model is converted twice with a script that writes down its arguments, first with the limit
// 0 and then with 96. The conversions fail, as the script exits with 1, and their results are not
// looked at.
TEST_F(ConverterContainment, TheViewersMemoryLimitIsHandedToTheConverter) {
  // A converter that tells what it was given.
  const std::string args = (dir / "args.txt").string();
  const std::string script = (dir / "converter").string();
  file_testing::write_file(script, "#!/bin/sh\necho \"$@\" > '" + args + "'\nexit 1\n");
  fs::permissions(script, fs::perms::owner_all);
  set_converter_program(script);
  const std::string model = file_testing::write_file((dir / "m.obj").string(), "v 0 0 0\n");
  convert_model(model, 60);
  EXPECT_EQ(file_testing::slurp(args).find("--max-memory"), std::string::npos)
      << "without the option the converter keeps its default";
  set_converter_memory_limit(96);
  convert_model(model, 60);
  const std::string given = file_testing::slurp(args);
  // The option has to stand before the "--", after which the converter would take it for a file
  // name.
  EXPECT_NE(given.find("--max-memory 96 -- " + model), std::string::npos) << given;
}

TEST_F(ConverterContainment, AModelBeyondTheLimitIsAReasonNamingTheLimit) {
  if (!memory_limit_enforced()) GTEST_SKIP() << "no memory limit under AddressSanitizer";
  std::string text;
  const int n = 200000;
  for (int i = 0; i < n; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  // Each face joins three neighbouring points, from 1 2 3 up to 199998 199999 200000, so the text
  // has 200000 points and 199998 faces, far more than 64 MB can take in.
  for (int i = 1; i + 2 <= n; ++i)
    text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) +
            "\n";
  const std::string model = file_testing::write_file((dir / "big.obj").string(), text);
  set_converter_memory_limit(64);
  const Conversion c = convert_model(model, 60);
  EXPECT_FALSE(c.ok);
  // Compared whole, since the user needs both the size and the option that raises it.
  EXPECT_EQ(c.reason, "out of memory: the model needs more than 64 MB (--max-memory)");
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "nothing left behind";
}

TEST_F(ConverterContainment, KnownLibraryCrashesComeBackAsReasons) {
  std::vector<fs::path> known;
  for (const auto& entry : fs::directory_iterator(PRISMEL_KNOWN_CRASHES))
    if (entry.is_regular_file() && entry.path().extension() != ".txt")
      known.push_back(entry.path());
  // A directory is read in no fixed order; sorting makes the runs, and the first failure,
  // repeatable.
  std::sort(known.begin(), known.end());
  ASSERT_FALSE(known.empty()) << "no known crashes in " << PRISMEL_KNOWN_CRASHES;
  for (const fs::path& input : known) {
    // The fuzzer's input: a format byte, then the file.
    const std::string bytes = file_testing::slurp(input);
    ASSERT_GE(bytes.size(), 1u) << input;
    // The first byte modulo 7 picks the format: 9 gives 2, so ".ply". The cast to unsigned char
    // keeps bytes from 128 up from becoming a negative index.
    const char* const extensions[] = {".obj", ".stl", ".ply", ".off", ".gltf", ".glb", ".dae"};
    const std::string model =
        (dir / ("model" + std::string(extensions[static_cast<unsigned char>(bytes[0]) % 7])))
            .string();
    // The format byte is not part of the model. An input of that one byte alone gives an empty
    // file.
    file_testing::write_file(model, bytes.substr(1));
    const Conversion c = convert_model(model, 60);
    EXPECT_FALSE(c.ok) << input;
    EXPECT_FALSE(c.reason.empty()) << input;
    // (Under AddressSanitizer its own report ends the converter instead.)
    if (memory_limit_enforced()) {
      // rfind from position 0 finds a match only at the very start, so this tests a prefix.
      EXPECT_EQ(c.reason.rfind("the converter crashed (", 0), 0u)
          << input << ": " << c.reason << " (if the library no longer crashes on it, it leaves "
          << "fuzz/known)";
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << input << ": nothing left behind";
    fs::remove(model);
  }
}

}  // namespace
