// PC speaker and the millisecond wait.
#pragma once

// Starts a square-wave tone of hz hertz that lasts until nosound().
void sound(unsigned hz);
void nosound();
// Waits ms milliseconds.
void delay(unsigned ms);
