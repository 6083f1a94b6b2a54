#include "host/limits.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PRISMEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRISMEL_ASAN 1
#endif
#endif

namespace {

// The guarded thread's stack, its guard below it, and what to say when a
// fault lands there. Read by the signal handler: plain values set before
// the thread runs.
struct Guarded {
  std::atomic<uintptr_t> low{0}, high{0};  // the guard and the stack's lowest page
  const char* message = nullptr;
  size_t message_size = 0;
};
Guarded guarded;
struct sigaction before_ours;  // the handler ours stands in front of

void on_fault(int signal, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (at >= guarded.low.load() && at < guarded.high.load()) {
    ssize_t ignored = ::write(2, guarded.message, guarded.message_size);
    (void)ignored;
    ::_exit(1);
  }
  // Another fault is handled as before ours came: the fault comes again on
  // return, to the handler that was there (a sanitizer's), or to the default.
  ::sigaction(signal, &before_ours, nullptr);
}

struct Start {
  const std::function<void()>* body;
  std::exception_ptr thrown;
};

void* thread_main(void* arg) {
  Start* start = static_cast<Start*>(arg);
  // The handler needs a stack of its own: the thread's is used up.
  std::vector<char> alternate(size_t(SIGSTKSZ) * 4 + 65536);
  stack_t ss{};
  ss.ss_sp = alternate.data();
  ss.ss_size = alternate.size();
  const bool alt = ::sigaltstack(&ss, nullptr) == 0;
  pthread_attr_t attr;
  if (alt && ::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    void* base = nullptr;
    size_t size = 0, guard = 0;
    ::pthread_attr_getstack(&attr, &base, &size);
    ::pthread_attr_getguardsize(&attr, &guard);
    ::pthread_attr_destroy(&attr);
    const uintptr_t low = reinterpret_cast<uintptr_t>(base);
    const long page = ::sysconf(_SC_PAGESIZE);
    guarded.low = low - guard;
    guarded.high = low + uintptr_t(page > 0 ? page : 4096);
  }
  try {
    (*start->body)();
  } catch (...) {
    start->thrown = std::current_exception();
  }
  guarded.low = 0;
  guarded.high = 0;
  if (alt) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  return nullptr;
}

}  // namespace

uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

bool memory_limit_enforced() {
#ifdef PRISMEL_ASAN
  return false;
#else
  return true;
#endif
}

bool limit_memory(uint64_t bytes, std::string* why) {
  if (!memory_limit_enforced()) return true;
  // The data limit rather than the address space: reserved and read-only
  // mappings (libraries, guard pages, malloc's arenas) do not count.
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  limit.rlim_cur = rlim_t(bytes);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
    limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_DATA, &limit) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_MAX, 0);
  // The threads' own arenas are mappings of their own, given back in part
  // whenever they shrink: one heap for all.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

bool run_with_stack(size_t stack_bytes, const std::function<void()>& body,
                    const std::string& overflow_message, std::string* why) {
  pthread_attr_t attr;
  if (int e = ::pthread_attr_init(&attr); e != 0) {
    *why = std::strerror(e);
    return false;
  }
  // A guard wider than any one frame, so that an overflow lands in it.
  const size_t guard = 1 << 20;
  int e = ::pthread_attr_setstacksize(&attr, stack_bytes);
  if (e == 0) e = ::pthread_attr_setguardsize(&attr, guard);
  const std::string message = overflow_message;
  guarded.message = message.c_str();
  guarded.message_size = message.size();
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  const bool handled = e == 0 && ::sigaction(SIGSEGV, &action, &before_ours) == 0;
  Start start{&body, nullptr};
  pthread_t thread;
  if (e == 0) e = ::pthread_create(&thread, &attr, thread_main, &start);
  ::pthread_attr_destroy(&attr);
  if (e == 0) ::pthread_join(thread, nullptr);
  if (handled) ::sigaction(SIGSEGV, &before_ours, nullptr);
  if (e != 0) {
    *why = std::strerror(e);
    return false;
  }
  if (start.thrown) std::rethrow_exception(start.thrown);
  return true;
}
