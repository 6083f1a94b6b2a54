// Interrupt vectors and I/O ports, as far as the program uses them.
//
// Interrupt 9 is the keyboard: each byte the keyboard sends is latched in
// port 60h and the handler installed at vector 9 is called once for it, one
// byte at a time. The machine calls it at points of its own choosing inside
// the program's calls: as a retrace wait on port 3DAh ends, inside
// let_interrupts_in and wait_for_interrupt, and as the handler is installed. So key bytes reach
// the program at points a recording can name; state the handler shares with
// the flow is still kept atomic.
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

// Lets interrupts that came while the flow was busy run now, without
// waiting: a wait loop calls it before its first look at the key table, which
// on the PC would already hold every byte the keyboard sent meanwhile.
void let_interrupts_in();
