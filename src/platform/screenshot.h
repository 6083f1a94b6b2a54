// Print Screen: the shown page saved as a new PNG file in the current folder.
#pragma once

#include <cstdint>
#include <string>

// Saves the 640x350 page under the first free name prismel-0001.png ..
// prismel-9999.png. Never replaces a file nor writes through a symbolic
// link. Returns the line that tells the user what happened.
std::string save_screenshot(const uint8_t* page);
