#include "platform/process.h"

#include "platform/graphics.h"
#include "platform/machine.h"

namespace {
int (*program_end_hook)(int) = nullptr;
}

void at_program_end(int (*last_word)(int status)) { program_end_hook = last_word; }

namespace machine_core {
int program_end(int status) {
  int (*hook)(int) = program_end_hook;
  program_end_hook = nullptr;
  return hook ? hook(status) : status;
}
}  // namespace machine_core

void exit_program(int status) {
  const std::string message = machine_core::graphics_text();
  machine_core::restore_default_vectors();
  closegraph();
  machine::terminate(status, message);
}
