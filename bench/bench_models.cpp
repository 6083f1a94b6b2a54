// prismel_bench_models KIND TRIANGLES FILE: writes one of the import
// benchmarks' large models, for the comparison with other programs.
//   KIND: sphere-stl, terrain-stl or quads-obj
#include <cstdio>
#include <cstdlib>
#include <string>

#include "big_models.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: prismel_bench_models sphere-stl|terrain-stl|quads-obj TRIANGLES FILE\n");
    return 2;
  }
  const std::string kind = argv[1];
  const long triangles = std::atol(argv[2]);
  bool ok;
  if (kind == "sphere-stl" || kind == "terrain-stl")
    ok = bench::write_stl(argv[3], triangles, kind == "terrain-stl");
  else if (kind == "quads-obj")
    ok = bench::write_quads_obj(argv[3], triangles);
  else
    return 2;
  if (!ok) std::fprintf(stderr, "prismel_bench_models: cannot write %s\n", argv[3]);
  return ok ? 0 : 1;
}
