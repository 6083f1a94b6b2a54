// Interrupt vectors and ports. The keyboard's bytes arrive on the machine's
// thread; the vector and the port latch are atomic so the flow can replace
// the handler while bytes are arriving.
#include "platform/interrupts.h"

#include <atomic>

#include "platform/input_log.h"
#include "platform/machine.h"

namespace {

// The system's own keyboard handler: takes the byte and acknowledges it.
// Keys for the system's key service come from the terminal instead.
void system_keyboard_handler() {
  (void)inportb(0x60);
  outportb(0x20, 0x20);
}

std::atomic<InterruptHandler> vectors[256];
std::atomic<unsigned char> port60{0};

struct DefaultVectors {
  DefaultVectors() { vectors[9] = system_keyboard_handler; }
} default_vectors;

}  // namespace

namespace machine_core {

void keyboard_byte(unsigned char b) {
  port60.store(b);
  if (InterruptHandler h = vectors[9].load()) h();
}

void deliver_keys(long frame, const unsigned char* bytes, size_t n) {
  input_log::keys(frame, bytes, n);
  for (size_t i = 0; i < n; ++i) keyboard_byte(bytes[i]);
}

bool keyboard_is_default() { return vectors[9].load() == system_keyboard_handler; }

void restore_default_vectors() { vectors[9] = system_keyboard_handler; }

}  // namespace machine_core

InterruptHandler getvect(int intno) { return (intno >= 0 && intno < 256) ? vectors[intno].load() : nullptr; }

void setvect(int intno, InterruptHandler handler) {
  if (intno < 0 || intno >= 256) return;
  vectors[intno] = handler;
  if (intno == 9 && handler != system_keyboard_handler) machine::keyboard_handler_installed();
}

unsigned char inportb(int port) {
  switch (port) {
    case 0x60: return port60.load();
    case 0x3DA: return machine::read_status_port();
    default: return 0xFF;
  }
}

void outportb(int /*port*/, unsigned char /*value*/) {
  // The interrupt controller's end-of-interrupt needs no work here: the
  // machine delivers the next byte only after the handler has returned.
}

void wait_for_interrupt() { machine::idle(); }

void let_interrupts_in() { machine::let_in(); }
