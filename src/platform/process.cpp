/*
 * Keeps two callbacks that run at most once per registration and a flag for an end from outside,
 * and takes the program out through the backend's terminate, which does not return.
 */
#include "platform/process.h"

#include <atomic>

#include "platform/graphics.h"
#include "platform/machine.h"

namespace {
int (*program_end_hook)(int) = nullptr;
void (*sudden_end_hook)() = nullptr;
std::atomic<bool> cut_short{false};
}  // namespace

bool program_cut_short() { return cut_short; }

void at_program_end(int (*last_word)(int status)) { program_end_hook = last_word; }

void at_sudden_end(void (*undo)()) { sudden_end_hook = undo; }

namespace machine_core {
void set_cut_short() { cut_short = true; }

int program_end(int status) {
  int (*hook)(int) = program_end_hook;
  // Cleared before the call, so a hook that leads back here is not run again.
  program_end_hook = nullptr;
  return hook ? hook(status) : status;
}

void sudden_end() {
  void (*hook)() = sudden_end_hook;
  sudden_end_hook = nullptr;
  if (hook) hook();
}
}  // namespace machine_core

void exit_program(int status) {
  // Copied before graphics mode is left, because terminate needs the text afterwards.
  const std::string message = machine_core::graphics_text();
  machine_core::restore_default_vectors();
  closegraph();
  machine::terminate(status, message);
}
