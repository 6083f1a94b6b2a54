// Our other programs are installed, and built, in the running program's folder.
#pragma once

#include <string>

// The program `name` beside the running one; `name` alone (found on PATH)
// when the running program's file cannot be told.
std::string sibling_program(const char* name);
