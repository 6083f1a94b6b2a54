#include "platform/process.h"

#include "platform/graphics.h"
#include "platform/machine.h"

void exit_program(int status) {
  const std::string message = machine_core::graphics_text();
  machine_core::restore_default_vectors();
  closegraph();
  machine::terminate(status, message);
}
