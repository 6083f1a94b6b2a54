// prismel-import with hostile models: headers that lie about their size, a
// model that needs more memory than it may take, node trees nested beyond
// any stack, references that leave the model's folder, and files that are
// not regular files. Each is a refusal with status 1 and its reason, never
// a crash, a hang or a file read that the model had no business reading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "host/limits.h"
#include "import_testing.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

ProgramRun import(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all{PRISMEL_IMPORT};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(all, dir, 60);
}

// The refusal: status 1, one line naming the model and saying `words`, and
// no figure written.
void expect_refused(const ProgramRun& r, const std::string& dir, const std::string& model,
                    const std::string& words) {
  EXPECT_FALSE(r.timed_out) << model << " hangs";
  EXPECT_EQ(r.signal, 0) << model << " crashes";
  EXPECT_EQ(r.status, 1) << model << ": " << r.out << r.err;
  EXPECT_EQ(r.out, "") << model;
  EXPECT_NE(r.err.find("prismel-import: " + model + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(words), std::string::npos) << model << ": " << r.err;
  EXPECT_FALSE(file_exists(dir + "/out.dta")) << model;
}

std::string ply_header(const std::string& format, long vertices, long faces) {
  return "ply\nformat " + format + " 1.0\nelement vertex " + std::to_string(vertices) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
         std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

TEST(Containment, HeadersThatDeclareMoreThanTheFileHoldsAreRefusedAtOnce) {
  const std::string dir = test_folder();
  const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  struct Case {
    const char* name;
    std::string text;
    const char* words;  // nullptr: it imports
  } cases[] = {
      {"vertices.ply", ply_header("ascii", 2000000000, 1) + triangle,
       "it declares 2000000000 vertex elements, more than its "},
      {"faces.ply", ply_header("binary_little_endian", 3, 4000000000) + std::string(40, '\0'),
       "it declares 4000000000 face elements"},
      {"vertices.off", "OFF\n353535235358 1 0\n" + triangle, "it declares 353535235358 vertices"},
      {"faces.off", "# a comment first\nOFF 3 99999999 0\n" + triangle,
       "it declares 99999999 faces, more than its "},
      {"counts.coff", "COFF\n\n77777777777777777777777 1 0\n" + triangle,
       "it declares 77777777777777777777777 vertices"},
      // A header that never ends, which the library's reader loops on.
      {"endless.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n" + triangle,
       "its PLY header has no end_header"},
      // Honest headers read as before.
      {"triangle.ply", ply_header("ascii", 3, 1) + triangle, nullptr},
      {"triangle.off", "OFF\n3 1 0\n" + triangle, nullptr},
  };
  for (const Case& c : cases) {
    write_file(dir, c.name, c.text);
    // Limited, so that a header taken at its word cannot take the machine.
    const ProgramRun r = import({"--max-memory", "256", "-o", "out.dta", c.name}, dir);
    if (c.words == nullptr) {
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      EXPECT_NE(r.out.find("3 points, 3 lines"), std::string::npos) << c.name << ": " << r.out;
      fs::remove(dir + "/out.dta");
    } else {
      expect_refused(r, dir, c.name, c.words);
    }
  }
}

TEST(Containment, AModelThatNeedsMoreMemoryThanTheLimitIsRefusedNamingIt) {
  if (!memory_limit_enforced()) GTEST_SKIP() << "no memory limit under AddressSanitizer";
  const std::string dir = test_folder();
  // About 7 MB of text that the reader turns into more than 100 MB.
  std::string text;
  const int n = 200000;
  for (int i = 0; i < n; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  for (int i = 1; i + 2 <= n; ++i)
    text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) +
            "\n";
  write_file(dir, "big.obj", text);
  const ProgramRun limited = import({"--max-memory", "64", "-o", "out.dta", "big.obj"}, dir);
  expect_refused(limited, dir, "big.obj",
                 "out of memory: the model needs more than 64 MB (--max-memory)");
  EXPECT_EQ(limited.err,
            "prismel-import: big.obj: out of memory: the model needs more than 64 MB "
            "(--max-memory)\n");
  // With room it is read, and refused only for its size as a figure.
  const ProgramRun roomy = import({"--max-memory", "1024", "-o", "out.dta", "big.obj"}, dir);
  expect_refused(roomy, dir, "big.obj", "cannot fit: ");
}

TEST(Containment, MaxMemoryIsAUsageErrorOutsideItsRange) {
  const std::string dir = test_folder();
  write_file(dir, "cube.obj", cube_obj());
  for (const char* value : {"0", "15", "-5", "lots"}) {
    const ProgramRun r = import({"--max-memory", value, "cube.obj"}, dir);
    EXPECT_EQ(r.status, 2) << value << ": " << r.err;
    EXPECT_NE(r.err.find("--max-memory"), std::string::npos) << r.err;
  }
  const ProgramRun help = import({"--help"}, dir);
  EXPECT_NE(help.out.find("--max-memory MB"), std::string::npos) << help.out;
}

// A Collada scene whose one triangle sits `depth` nodes below the scene.
std::string nested_collada(int depth) {
  std::string s =
      "<?xml version=\"1.0\"?>\n"
      "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
      "<library_geometries><geometry id=\"g\"><mesh>\n"
      "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
      "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" "
      "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
      "type=\"float\"/></accessor></technique_common></source>\n"
      "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
      "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" "
      "offset=\"0\"/><p>0 1 2</p></triangles>\n"
      "</mesh></geometry></library_geometries>\n"
      "<library_visual_scenes><visual_scene id=\"s\">\n";
  for (int i = 0; i < depth; ++i) s += "<node>";
  s += "<instance_geometry url=\"#g\"/>";
  for (int i = 0; i < depth; ++i) s += "</node>";
  return s +
         "\n</visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
}

TEST(Containment, DeepNodeTreesAreRefusedNotCrashedOn) {
  const std::string dir = test_folder();
  write_file(dir, "deep1000.dae", nested_collada(1000));
  write_file(dir, "deep1001.dae", nested_collada(1001));
  write_file(dir, "deep10000.dae", nested_collada(10000));
  // Deeper than the reader's stack holds: the limit's quarter, 64 MB here.
  write_file(dir, "deep200000.dae", nested_collada(200000));

  const ProgramRun at_limit = import({"-o", "out.dta", "deep1000.dae"}, dir);
  EXPECT_EQ(at_limit.status, 0) << at_limit.err;
  EXPECT_NE(at_limit.out.find("3 points, 3 lines"), std::string::npos) << at_limit.out;
  fs::remove(dir + "/out.dta");
  for (const char* model : {"deep1001.dae", "deep10000.dae"})
    expect_refused(import({"-o", "out.dta", model}, dir), dir, model,
                   "cannot read it: its node tree is deeper than 1000 levels");
  expect_refused(import({"--max-memory", "256", "-o", "out.dta", "deep200000.dae"}, dir), dir,
                 "deep200000.dae", "cannot read it: it nests too deeply for the reader");
}

// A triangle's buffer: three float positions, then three 16-bit indices.
std::string triangle_buffer() {
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint16_t indices[4] = {0, 1, 2, 0};
  std::string b(reinterpret_cast<const char*>(positions), sizeof positions);
  return b + std::string(reinterpret_cast<const char*>(indices), sizeof indices);
}

// With `binary`, buffer 0 is the binary file's own chunk, and the
// triangle's is the next.
std::string gltf2_buffers(const std::string& uri, bool binary) {
  const std::string b = binary ? "1" : "0";
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
         R"("buffers":[)" +
         std::string(binary ? R"({"byteLength":4},)" : "") + R"({"uri":")" + uri +
         R"(","byteLength":44}],)"
         R"("bufferViews":[{"buffer":)" +
         b + R"(,"byteOffset":0,"byteLength":36},)"
         R"({"buffer":)" +
         b + R"(,"byteOffset":36,"byteLength":6}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
         R"("min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5123,"count":3,)"
         R"("type":"SCALAR"}]})";
}

std::string gltf2(const std::string& uri) { return gltf2_buffers(uri, false); }

std::string gltf1(const std::string& uri) {
  return R"({"asset":{"version":"1.0"},"scene":"s","scenes":{"s":{"nodes":["n"]}},)"
         R"("nodes":{"n":{"meshes":["m"]}},"meshes":{"m":{"primitives":[{"attributes":)"
         R"({"POSITION":"a"},"indices":"i","mode":4}]}},"buffers":{"b":{"uri":")" +
         uri +
         R"(","byteLength":44}},"bufferViews":{"v":{"buffer":"b","byteOffset":0,)"
         R"("byteLength":36,"target":34962},"w":{"buffer":"b","byteOffset":36,"byteLength":6,)"
         R"("target":34963}},"accessors":{"a":{"bufferView":"v","byteOffset":0,)"
         R"("componentType":5126,"count":3,"type":"VEC3"},"i":{"bufferView":"w","byteOffset":0,)"
         R"("componentType":5123,"count":3,"type":"SCALAR"}}})";
}

// A binary glTF whose triangle is in the file `uri`.
std::string glb(const std::string& uri) {
  std::string json = gltf2_buffers(uri, true);
  while (json.size() % 4 != 0) json += ' ';
  auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string bin = word(0);
  return "glTF" + word(2) + word(uint32_t(12 + 8 + json.size() + 8 + bin.size())) +
         word(uint32_t(json.size())) + "JSON" + json + word(uint32_t(bin.size())) +
         std::string("BIN\0", 4) + bin;
}

std::string obj_with_library(const std::string& library) {
  return "mtllib " + library + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
}

// Every format with references to other files, each naming a file in the
// model's folder, below it, and outside it in every way there is. The
// files outside hold what the model wants, so that reading them would
// give a figure.
TEST(Containment, AModelReadsOnlyFilesInItsOwnFolderAndBelow) {
  const std::string root = test_folder();
  const std::string dir = root + "/model";
  fs::create_directories(dir + "/parts");
  const std::string buffer = triangle_buffer();
  const std::string library = "newmtl red\nKd 1 0 0\n";
  for (const std::string& at : {dir + "/tri.bin", dir + "/parts/tri.bin", root + "/secret.bin"})
    file_testing::write_file(at, buffer);
  for (const std::string& at : {dir + "/red.mtl", dir + "/parts/red.mtl", root + "/secret.mtl"})
    file_testing::write_file(at, library);
  fs::create_symlink("../secret.bin", dir + "/out.bin");
  fs::create_symlink("../secret.mtl", dir + "/out.mtl");
  fs::create_symlink("parts/tri.bin", dir + "/in.bin");
  fs::create_symlink("parts/red.mtl", dir + "/in.mtl");

  struct Format {
    const char* ext;
    std::string (*model)(const std::string&);
    const char* file;  // the referenced file's name
  } formats[] = {{"gltf", gltf2, "tri.bin"},
                 {"glb", glb, "tri.bin"},
                 {"gltf", gltf1, "tri.bin"},
                 {"obj", obj_with_library, "red.mtl"}};
  int n = 0;
  for (const Format& f : formats) {
    const std::string ext = std::string(f.file).substr(std::string(f.file).find('.'));
    const std::string secret = "secret" + ext;
    struct Reference {
      std::string uri;
      std::string named;  // the reference the refusal names; empty: allowed
    } references[] = {
        {f.file, ""},
        {"parts/" + std::string(f.file), ""},
        {"in" + ext, ""},
        {"parts/../" + std::string(f.file), ""},
        {"../" + secret, "model/../" + secret},
        {"parts/../../" + secret, "model/parts/../../" + secret},
        {root + "/" + secret, root + "/" + secret},
        {"out" + ext, "model/out" + ext},
    };
    for (const Reference& ref : references) {
      const std::string name = "m" + std::to_string(n++) + "." + f.ext;
      write_file(dir, name, f.model(ref.uri));
      const std::string model = "model/" + name;
      const std::string what = model + " referring to " + ref.uri;
      const ProgramRun r = import({"-o", "out.dta", model}, root);
      if (ref.named.empty()) {
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_NE(r.out.find("3 points, "), std::string::npos) << what << ": " << r.out;
        fs::remove(root + "/out.dta");
      } else {
        SCOPED_TRACE(what);
        expect_refused(r, root, model,
                       "cannot read it: it refers to " + ref.named + ", outside the model's folder");
      }
    }
  }
}

TEST(Containment, OnlyRegularFilesAreOpenedAndNoneIsWaitedOn) {
  const std::string dir = test_folder();
  ASSERT_EQ(mkfifo((dir + "/pipe.obj").c_str(), 0600), 0) << std::strerror(errno);
  fs::create_directory(dir + "/folder.obj");
  // A FIFO for the material library is passed over like a missing one.
  ASSERT_EQ(mkfifo((dir + "/pipe.mtl").c_str(), 0600), 0) << std::strerror(errno);
  write_file(dir, "piped.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  expect_refused(import({"-o", "out.dta", "pipe.obj"}, dir), dir, "pipe.obj",
                 "cannot read it: it is not a regular file");
  expect_refused(import({"-o", "out.dta", "folder.obj"}, dir), dir, "folder.obj",
                 "cannot read it: it is a folder");
  const ProgramRun piped = import({"-o", "out.dta", "piped.obj"}, dir);
  EXPECT_FALSE(piped.timed_out) << "waits on the FIFO";
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("3 points, 3 lines"), std::string::npos) << piped.out;
}

}  // namespace
