// The process's entry on the real machine: the machine takes the main
// thread and starts the program's own main sequence beside it.
#include "platform/process.h"

int run_sdl_machine(int (*program)());

int main() { return run_sdl_machine(program_main); }
