# The web build (make web, through emcmake): the node twin and the page.
#
# long double is a 128-bit quad on wasm, so the projection's extended steps
# take the x87 emulation instead (src/math/x87_extended.*). libpng, giflib,
# Assimp and meshoptimizer do not exist for wasm: what needs them is built
# from sources that refuse with a message saying so. The tools that run
# while building (the font and the figures) are compiled for this machine.
message(STATUS "web build: PNG and GIF output and reading models are left out (no libpng, giflib, "
  "Assimp or meshoptimizer for wasm); the extended steps use the x87 emulation")
set(PRISMEL_WEB ON)
set(PRISMEL_TESTS OFF CACHE BOOL "build the tests" FORCE)
set(PRISMEL_PROJECTION_CLONES OFF CACHE BOOL "no AVX2 on wasm" FORCE)

# Libraries that stand for nothing here, so that the targets' link lines
# stay as they are.
foreach(lib PNG::PNG GIF::GIF Threads::Threads)
  add_library(${lib} INTERFACE IMPORTED)
endforeach()

# CLI11 is headers only: a copy of them, outside the host's include folder.
find_path(PRISMEL_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT PRISMEL_CLI11_INCLUDE)
  message(FATAL_ERROR "CLI11's headers (libcli11-dev) were not found")
endif()
file(COPY ${PRISMEL_CLI11_INCLUDE}/CLI DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/host-headers)

# The build-time tools, compiled natively at configure time.
find_program(PRISMEL_HOST_CXX NAMES g++ c++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(host_dir ${CMAKE_BINARY_DIR}/host)
file(MAKE_DIRECTORY ${host_dir})
foreach(tool IN ITEMS font/embed_font figures/make_figures)
  get_filename_component(name ${tool} NAME)
  set(source ${PROJECT_SOURCE_DIR}/tools/${tool}.cpp)
  set(libs)
  if(name STREQUAL embed_font)
    set(libs -lz)
  endif()
  execute_process(
    COMMAND ${PRISMEL_HOST_CXX} -std=c++20 -O1 -Wall -Wextra ${source} -o ${host_dir}/${name} ${libs}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot build the host tool ${name}:\n${err}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${host_dir}/${name})
endforeach()

# How a program of ours runs under node: files through the host's own
# (NODERAWFS), the module loaded at once, memory that grows with the figure.
set(PRISMEL_NODE_LINK_OPTIONS -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=1)

# What `make web` builds.
add_custom_target(web ALL)
