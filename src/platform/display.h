// What the program tells the machine about the picture it shows, for the
// window around the page: its title line, the name screenshots take, and
// the colours the red/green view is shown in. None of it changes the pages.
#pragma once

// `figure` is the shown figure's short name ("lsphe12"), `status` a line
// for the window's title ("lsphe12 - red/green - 132 lines").
void set_display_status(const char* figure, const char* status);

// A passing word on a long step ("converting big.stl 40%") that the title
// shows in place of the status until an empty text takes it back.
void set_display_progress(const char* text);

// The anaglyph glasses the red/green view is shown for: the right eye's
// colour 2 and the left eye's colour 4 are shown in the colours of the
// glasses' filters, and a pixel that both eyes' lines cover in the colour
// both filters pass. Red/green shows the page as it is.
enum class Glasses { red_green, red_cyan, red_blue };
void set_glasses(Glasses glasses);
Glasses current_glasses();

// The program draws the red/green view from now on (or stops): pages drawn
// after this are shown with the glasses' colours.
void set_anaglyph_view(bool on);

// Where Print Screen saves the window's picture (--shots); an empty name or
// none is the current folder.
void set_screenshot_folder(const char* folder);
