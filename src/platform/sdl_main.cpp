#include "platform/process.h"

// The process's entry on the real machine: the program reads its command
// line first; then the machine takes the main thread and starts the
// program's own main sequence beside it.
int run_sdl_machine(int (*program)());

int main(int argc, char** argv) {
  if (const auto status = program_command_line(argc, argv)) return *status;
  return run_sdl_machine(program_main);
}
