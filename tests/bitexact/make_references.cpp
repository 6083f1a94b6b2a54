// Writes the bit-exact references into a fixtures folder from the current
// build. Run it only from a build whose output is known to be right: the
// test then holds every later build to it.
//
//   bitexact_make_references REPLAY FIGURES FIXTURES
#include <cstdio>

#include "../scratch_testing.h"
#include "reference_runs.h"

using namespace bitexact;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s REPLAY FIGURES FIXTURES\n", argv[0]);
    return 2;
  }
  const fs::path fixtures = argv[3];
  const scratch_testing::ScratchDir work("references");
  for (const ReferenceRun& run : reference_runs()) {
    const Recording r = record(argv[1], argv[2], fixtures / (std::string(run.name) + ".keys"),
                               run.frames, work / run.name);
    if (r.status != 0) {
      std::fprintf(stderr, "%s: the recorder ended with status %d: %s\n", run.name, r.status,
                   r.err.c_str());
      return 1;
    }
    const std::string base = (fixtures / run.name).string();
    std::ofstream digests(base + ".digests", std::ios::binary);
    for (const std::string& line : frame_digests(r)) digests << line << '\n';
    if (run.keep_trace)
      fs::copy_file(r.dir / "trace.jsonl", base + ".jsonl", fs::copy_options::overwrite_existing);
    fs::copy_file(r.dir / "text.txt", base + ".text", fs::copy_options::overwrite_existing);
    fs::copy_file(r.dir / "tones.txt", base + ".tones", fs::copy_options::overwrite_existing);
    for (long frame : run.pictures)
      fs::copy_file(r.dir / "png" / picture_name(frame), base + "-" + picture_name(frame),
                    fs::copy_options::overwrite_existing);
    std::printf("%s: %ld frames\n", run.name, run.frames);
  }
  return 0;
}
