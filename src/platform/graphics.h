// Graphics services: a VGA-like screen of two 640x350 pages, 16 colours.
// Both backends (the SDL window and the headless twin) provide them; the
// program's modules see only this header.
#pragma once

enum { VGA = 9, VGAMED = 1 };
enum { grOk = 0, grNotDetected = -2, grInvalidMode = -10 };

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 350;
constexpr int SCREEN_PAGES = 2;

// Enters graphics mode. Only driver VGA with mode VGAMED is known; the path
// is where the driver would be looked for and is otherwise ignored.
// Both pages start cleared, page 0 active and visible.
void initgraph(int* graphdriver, int* graphmode, const char* path);
// 0 (grOk) after a successful initgraph, otherwise a negative code.
int graphresult();
// A readable text for a graphresult code; names the cause of the last
// failure when one is known (for example that no display is available).
const char* grapherrormsg(int errorcode);
// Back to the text screen. Harmless when graphics mode is off.
void closegraph();

// Page n (0 or 1; other values are ignored) becomes the page drawn on.
void setactivepage(int page);
// Page n becomes the page shown.
void setvisualpage(int page);
// Both clear the active page to colour 0.
void cleardevice();
void clearviewport();
// Later lines are drawn in colour c & 15.
void setcolor(int color);
// A line on the active page. End points may lie anywhere in the 16-bit
// range; only the part on the page is drawn, with exactly the pixels the
// unclipped line would have there.
void line(int x1, int y1, int x2, int y2);
