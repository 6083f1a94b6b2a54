// The main module: start-up, the frame loop and shutdown.
#pragma once

#include <cstdint>

// Figure lines that each projection pass takes; 65535 stands for all.
extern uint16_t lines_to_draw;

void InitGraphics();
void print_help();
