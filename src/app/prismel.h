// The main module: start-up, the scene, the frame loop and shutdown.
#pragma once

#include "app/program.h"

void InitGraphics();
void print_help();
