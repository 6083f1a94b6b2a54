# The programs a user runs. Each is built into the top of the build folder,
# belongs to the `programs` target (what `make run` builds, with the
# figures) and is installed into bin:
#   prismel_program(prismel-import)
include(GNUInstallDirs)

add_custom_target(programs)

function(prismel_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(programs ${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
