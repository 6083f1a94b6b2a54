# The projection's results are fixed to the x87 80-bit extended format of
# long double; a build where it is anything else would silently disagree.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
  #include <cfloat>
  static_assert(LDBL_MANT_DIG == 64, "long double is not the x87 80-bit format");
  int main() { return 0; }
]] PRISMEL_LONG_DOUBLE_IS_X87)
if(NOT PRISMEL_LONG_DOUBLE_IS_X87)
  message(FATAL_ERROR
    "long double on this compiler and target is not the x87 80-bit extended format "
    "(LDBL_MANT_DIG != 64). The viewer's projection depends on it; build for x86 or x86-64 "
    "with a compiler whose long double has a 64-bit mantissa.")
endif()
