# The viewer as a page: prismel.js, .wasm and .data (the supplied figures,
# in the page's own file system at /figures), beside index.html and its
# script and style.
add_executable(prismel ${PROJECT_SOURCE_DIR}/src/platform/web_main.cpp)
target_link_libraries(prismel PRIVATE prismel_flags prismel_shell)
prismel_machine(prismel web)
set_target_properties(prismel PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(prismel PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1 -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0 -sENVIRONMENT=web -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['FS','callMain']"
  --preload-file ${CMAKE_BINARY_DIR}/figures@/figures)
add_dependencies(prismel figures)

set(page_dir ${CMAKE_CURRENT_LIST_DIR})
set(page_files)
foreach(file index.html page.js page.css)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${page_dir}/${file} ${CMAKE_BINARY_DIR}/${file}
    DEPENDS ${page_dir}/${file})
  list(APPEND page_files ${CMAKE_BINARY_DIR}/${file})
endforeach()
add_custom_target(page_files DEPENDS ${page_files})
add_dependencies(web prismel page_files)
