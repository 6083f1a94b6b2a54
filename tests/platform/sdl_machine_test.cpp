// The windowed machine's threads, end to end without a real display: host
// key events reach the program's handler on the machine thread while the
// program polls, retraces pace a page-flipping loop, the program draws on
// the page being shown, and a close request arrives as ESC. Run with
// SDL_VIDEODRIVER=dummy; the exit status is the verdict. Built a second time
// with ThreadSanitizer.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/keyb.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// An X key event for the physical key with this keycode, then SDL's report of
// it with no scancode, as SDL gives a symbol it cannot place.
void push_unplaced_key(unsigned keycode, bool down) {
  static SDL_SysWMmsg msg;
  msg = SDL_SysWMmsg{};
  SDL_VERSION(&msg.version);
  msg.subsystem = SDL_SYSWM_X11;
  msg.msg.x11.event.type = down ? KeyPress : KeyRelease;
  msg.msg.x11.event.xkey.keycode = keycode;
  SDL_Event e{};
  e.type = SDL_SYSWMEVENT;
  e.syswm.msg = &msg;
  SDL_PushEvent(&e);
  SDL_Event k{};
  k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  k.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;
  k.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&k);
}

void push_key(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

// Polls like the program's wait loops do, for at most two seconds.
bool wait_for_key(int code, int value) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  let_interrupts_in();
  while (key[code] != value) {
    if (std::chrono::steady_clock::now() > until) return false;
    wait_for_interrupt();
  }
  return true;
}

void one_frame(int* page, int n) {
  setvisualpage(*page);
  *page ^= 1;
  while (!(inportb(0x3DA) & 8)) {
  }
  while (inportb(0x3DA) & 8) {
  }
  setactivepage(*page);
  clearviewport();
  setcolor(n % 16);
  for (int i = 0; i < 200; ++i) line(i * 3, 0, 639 - i * 3, 349);
  gotoxy(1, 1);
  cprintf("frame %d", n);
}

}  // namespace

// This program takes no options.
std::optional<int> program_command_line(int, char**) { return std::nullopt; }

int program_main() {
  int gd = VGA, gm = VGAMED;
  initgraph(&gd, &gm, "");
  if (graphresult() != grOk) {
    std::fprintf(stderr, "FAILED: no window: %s\n", grapherrormsg(grNotDetected));
    return 1;
  }
  IniKeyb();

  push_key(SDL_SCANCODE_KP_8, true);
  check(wait_for_key(0x48, 1), "keypad 8 pressed reaches key[48h]");
  check(key[0xC8] == 0, "keypad 8 is not grey UP");
  push_key(SDL_SCANCODE_UP, true);
  check(wait_for_key(0xC8, 1), "grey UP pressed reaches key[C8h]");
  push_key(SDL_SCANCODE_KP_8, false);
  check(wait_for_key(0x48, 0), "keypad 8 released clears key[48h]");

  // The digit row of a keyboard whose layout SDL cannot place: the 4 key.
  push_unplaced_key(13, true);
  check(wait_for_key(0x05, 1), "an unplaced key reaches the key of its place");
  push_unplaced_key(13, false);
  check(wait_for_key(0x05, 0), "an unplaced key released");

  int page = 0;
  auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < 30; ++n) {
    one_frame(&page, n);
    if (n % 3 == 0) push_key(SDL_SCANCODE_Q, n % 2 == 0);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check(seconds > 0.2, "30 frames are paced by the retraces, not run flat out");

  // Drawing on the page being shown, as the help overlay and the loader's
  // messages do, while the machine thread presents it: no retrace waits in
  // between, only the page's own lock keeps the two apart.
  setactivepage(page ^ 1);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
    clearviewport();
    setcolor(n % 15 + 1);
    for (int i = 0; i < 50; ++i) line(0, i * 7, 639, 349 - i * 7);
    gotoxy(1, 1 + n % 24);
    cprintf("shown %d", n);
  }
  setactivepage(page);

  // Print Screen saves the shown picture in the current folder; its bytes
  // still reach the program, without the fake shift around them.
  char dir[] = "/tmp/prismel-shot-XXXXXX";
  check(mkdtemp(dir) != nullptr && chdir(dir) == 0, "a folder for the screenshot");
  push_key(SDL_SCANCODE_PRINTSCREEN, true);
  check(wait_for_key(0xB7, 1), "Print Screen reaches key[B7h]");
  check(key[0xAA] == 0 && key[0x2A] == 0, "the fake shift is no key");
  push_key(SDL_SCANCODE_PRINTSCREEN, false);
  check(wait_for_key(0xB7, 0), "Print Screen released");
  unsigned char sig[8] = {};
  if (FILE* f = std::fopen("prismel-0001.png", "rb")) {
    check(std::fread(sig, 1, 8, f) == 8, "the screenshot has content");
    std::fclose(f);
    std::remove("prismel-0001.png");
  }
  check(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0, "Print Screen wrote prismel-0001.png");
  rmdir(dir);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  check(wait_for_key(0x01, 1), "closing the window presses ESC");
  check(key[0xC8] == 0, "closing the window lets go of the held grey UP");

  CloseKeyb();
  closegraph();
  if (failures == 0) std::printf("sdl machine: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
