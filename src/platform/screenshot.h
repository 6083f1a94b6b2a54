// Print Screen: the shown page saved as a new PNG file, as the window shows
// it (640x480, 4:3), named after the figure.
#pragma once

#include <cstdint>
#include <string>

// Saves the 640x350 page, stretched to 4:3, under the first free name
// FIGURE-0001.png .. FIGURE-9999.png ("prismel" when no figure is named) in
// `folder`, or in the current folder when it is empty. Never replaces a file
// nor writes through a symbolic link. Returns the line that tells the user
// what happened.
std::string save_screenshot(const uint8_t* page, const std::string& figure = "",
                            const std::string& folder = "");

// The folder of --shots, for the window's Print Screen; empty for the
// current folder.
const std::string& screenshot_folder();
