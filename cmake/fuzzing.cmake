# The fuzzers want clang and its libFuzzer, and a build of their own
# (scripts/run-tests makes one in build-fuzz). With PRISMEL_FUZZ on, every
# object is built with coverage for libFuzzer, and the fuzzers' tests run
# each fuzzer for PRISMEL_FUZZ_SECONDS.
option(PRISMEL_FUZZ "build the libFuzzer fuzzers (clang only)" OFF)
set(PRISMEL_FUZZ_SECONDS 60 CACHE STRING "how long each fuzzer's test fuzzes, in seconds")
set(PRISMEL_FUZZ_OK FALSE)
if(PRISMEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "PRISMEL_FUZZ needs clang (CXX=clang++); the fuzzers are left out")
  else()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
    check_cxx_source_compiles([[
      #include <cstddef>
      #include <cstdint>
      extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
    ]] PRISMEL_HAVE_LIBFUZZER)
    unset(CMAKE_REQUIRED_FLAGS)
    if(PRISMEL_HAVE_LIBFUZZER)
      set(PRISMEL_FUZZ_OK TRUE)
      target_compile_options(prismel_flags INTERFACE -fsanitize=fuzzer-no-link)
      enable_testing()
    else()
      message(WARNING "clang links no libFuzzer (libclang-rt-dev missing?); the fuzzers are left out")
    endif()
  endif()
endif()
