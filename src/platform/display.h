// What the program tells the machine about the picture it shows, for the
// window around the page: its title line, and the name screenshots take.
// Neither changes the pages. Cheap enough to call every frame: a backend
// acts only on a change.
#pragma once

// `figure` is the shown figure's short name ("lsphe12"), `status` a line
// for the window's title ("lsphe12 - red/green - 132 lines").
void set_display_status(const char* figure, const char* status);
