// The program's own keyboard driver. While installed, it turns the keyboard's
// bytes into a table of held keys and a small buffer of presses.
//
// Key codes: a plain key's code is its scan code (00h-7Fh); a key announced
// with the prefix byte E0h has 80h plus its scan code. Grey UP is C8h, while
// keypad 8 is 48h.
//
// The handler runs asynchronously to the program's flow (on the machine's
// thread), so every shared item is atomic: a reader sees each entry afresh.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/interrupts.h"

extern std::atomic<unsigned char> key[256];  // 1 while the key is held
extern std::atomic<unsigned char> key_buffer[16];
extern std::atomic<int16_t> index_read_kbuf;   // slot read last
extern std::atomic<int16_t> index_write_kbuf;  // slot written last
extern std::atomic<int16_t> data;              // last byte from port 60h
extern InterruptHandler keyb_oldhandler;
extern const int16_t key_ascii[256];

void IniKeyb();
void CloseKeyb();
void KeyHandler();
int Mgetch();
int Mkbhit();
