// The 8x14 text font of graphics mode, one glyph per code page 437
// character, rows top to bottom, bit 7 the leftmost pixel. Embedded at build
// time from the system's console font.
#pragma once

extern const unsigned char font8x14[256][14];
