// Model files through the real readers: the input's first byte picks a
// format, the rest is written as a file of that format and imported as
// prismel-import imports it (the header checks, the contained reads, the
// library's reader on a deep stack, the scene walk, the figure builder).
// A model gives a figure or a reason; running out of memory is a refusal.
//
// The library itself is not ours to mend: where it crashes or hangs, the
// converter can only contain it (the viewer's child reports a crash or a
// time-out as the model's reason). So each input is first read in a child
// process; a fault whose instruction lies in the library, or a hang while
// the library reads, is contained and counted, and the input is kept in
// fuzz/known once looked at. Anything else (a fault in our code, a
// sanitizer's finding, a hang in the builder) is a finding. An input the
// child takes without trouble is then run here, for the coverage.
//
// The memory limit of the converter cannot be set under AddressSanitizer
// (its shadow memory is address space beyond any limit): here the same
// bound is the allocator's, large allocations failing as they would at
// the limit (see __asan_default_options), and libFuzzer's -rss_limit_mb.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "host/limits.h"
#include "import/model_import.h"

extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024:exitcode=86";
}

// The library's parsers leak a little on some malformed files (an exception
// thrown past a half-built mesh); only its own allocations are meant.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

const char* const kExtensions[] = {".obj", ".stl", ".ply", ".off", ".gltf", ".glb", ".dae"};
constexpr size_t kFormats = sizeof kExtensions / sizeof kExtensions[0];

// A folder of this process's own for the model files.
const std::string& folder() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string* dir = [] {
    auto* d = new std::string((std::filesystem::temp_directory_path() /
                               ("prismel-model-fuzz-" + std::to_string(getpid())))
                                  .string());
    std::filesystem::create_directories(*d);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return d;
  }();
  return *dir;
}

// What the child is doing, for a hang: shared with the parent.
enum Phase { kStarting, kReading, kBuilding };
std::atomic<int>* phase = nullptr;

constexpr int kLibraryCrash = 77;
constexpr double kChildSeconds = 5;

// In the child: a fault inside the library ends it with kLibraryCrash.
void on_fault(int signal, siginfo_t*, void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  const void* pc = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  Dl_info info;
  if (dladdr(pc, &info) != 0 && info.dli_fname != nullptr &&
      std::strstr(info.dli_fname, "libassimp") != nullptr)
    _exit(kLibraryCrash);
  ::signal(signal, SIG_DFL);  // ours: crash again, as a finding
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "model_file_fuzzer: %s\n", what);
  std::abort();
}

void import(const std::string& path) {
  model_import::Model model;
  std::string error;
  try {
    if (phase != nullptr) phase->store(kReading);
    const bool read = model_import::read_model(path, &model, &error);
    if (phase != nullptr) phase->store(kBuilding);
    if (!read) {
      if (error.empty()) fault("a model refused without a reason");
      return;
    }
    const model_import::Result r = model_import::build_figure(model, {});
    if (!r.ok && r.error.empty()) fault("a figure refused without a reason");
    if (r.ok && (r.figure.points.size() > size_t(model_import::kMaxPoints) ||
                 r.figure.lines.size() > size_t(model_import::kMaxShownEntries)))
      fault("a figure beyond the limits");
  } catch (const std::bad_alloc&) {
    // The converter's refusal for a model that needs too much memory.
  }
}

void read_on_deep_stack(const std::string& path) {
  std::string why;
  if (!run_with_stack(size_t(64) << 20, [&] { import(path); },
                      "model_file_fuzzer: the reader's stack ran out\n", &why))
    fault("cannot start the reader's thread");
}

// A contained input, copied to $PRISMEL_FUZZ_CONTAINED (when set) for a
// look and a place in fuzz/known.
void keep(const std::string& path, const char* kind) {
  std::fprintf(stderr, "model_file_fuzzer: contained: the library %s on this input\n", kind);
  const char* folder = std::getenv("PRISMEL_FUZZ_CONTAINED");
  if (folder == nullptr || *folder == '\0') return;
  static int n = 0;
  std::error_code ignored;
  std::filesystem::copy_file(path,
                             std::string(folder) + "/" + kind + "-" + std::to_string(getpid()) +
                                 "-" + std::to_string(n++) + std::filesystem::path(path).extension().string(),
                             ignored);
}

// The read in a child. True when it went without trouble and may be run
// here too; false when the library's crash or hang was contained.
bool read_in_child(const std::string& path) {
  if (phase == nullptr) {
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) fault("no shared memory");
    phase = new (shared) std::atomic<int>(kStarting);
  }
  phase->store(kStarting);
  const pid_t pid = fork();
  if (pid < 0) fault("cannot fork");
  if (pid == 0) {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);
    read_on_deep_stack(path);
    _exit(0);
  }
  int status = 0;
  bool ended = false;
  for (int waited_ms = 0; waited_ms < kChildSeconds * 1000; ++waited_ms) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ended = true;
      break;
    }
    usleep(1000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (phase->load() == kReading) {
      keep(path, "hangs");
      return false;
    }
    // Before the read a child can only stall on a lock that another thread
    // of libFuzzer's held at the fork: no finding of ours.
    if (phase->load() == kStarting) return false;
    fault("a hang in the figure builder");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kLibraryCrash) {
    keep(path, "crashes");
    return false;
  }
  // 1: the reader's stack ran out, a refusal of the converter's own.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fault("the read failed in the child");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = folder() + "/model" + kExtensions[data[0] % kFormats];
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fault("cannot write the model file");
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  if (read_in_child(path)) {
    if (phase != nullptr) phase->store(kStarting);
    read_on_deep_stack(path);
  }
  std::remove(path.c_str());
  return 0;
}
