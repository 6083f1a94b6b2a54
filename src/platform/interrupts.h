// Interrupt vectors and I/O ports, as far as the program uses them.
//
// Interrupt 9 is the keyboard: each byte the keyboard sends is latched in
// port 60h and the handler installed at vector 9 is called once for it. The
// handler runs on the machine's own thread, asynchronously to the program's
// flow, one byte at a time; state it shares with the flow must be atomic.
//
// Port 3DAh is the display's input status; bit 3 is set during a vertical
// retrace. Reading it may sleep until the next retrace, so a wait loop on it
// costs no CPU.
#pragma once

using InterruptHandler = void (*)();

InterruptHandler getvect(int intno);
// Installs a handler. Keys that arrived while no program handler was
// installed (a close request, say) are delivered as soon as one is.
void setvect(int intno, InterruptHandler handler);

unsigned char inportb(int port);
void outportb(int port, unsigned char value);

// Pauses the program's flow until an interrupt may have changed something
// (the PC's HLT). Wait loops on the key table call it between reads.
void wait_for_interrupt();
