#include "platform/process.h"

#include <atomic>

#include "platform/graphics.h"
#include "platform/machine.h"

namespace {
int (*program_end_hook)(int) = nullptr;
std::atomic<bool> cut_short{false};
}  // namespace

bool program_cut_short() { return cut_short; }

void at_program_end(int (*last_word)(int status)) { program_end_hook = last_word; }

namespace machine_core {
void set_cut_short() { cut_short = true; }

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
