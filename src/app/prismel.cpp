#include "app/prismel.h"

#include "app/keyb.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"

uint16_t lines_to_draw = 0;

void print_help() {
  cprintf("- ESC Exit -------Programmed by: Ostrevan 3/97------- F1 Help -\n");
  cprintf("\n");
  cprintf("CURSOR UP / DOWN:     Load  Next / Previous  figure\n");
  cprintf("\n");
  cprintf("-------------------------------FIGURE MOVEMENT--------------------------------\n");
  cprintf("'Q'-'A'  'W'-'S'  'E'-'D':            Rotate    figure\n");
  cprintf("CTRL and 'Q'-'A'  'W'-'S'  'E'-'D':   Translate figure\n");
  cprintf("'>' '<'            increment / decrement Sphere Radio\n");
  cprintf("'INSERT' 'DELETE'  increment / decrement Number of lines to be drawn\n");
  cprintf("\n");
  cprintf("-------------------------------CAMERA MOVEMENT--------------------------------\n");
  cprintf("PAD '4' '6':           Rotate          Left / Right\n");
  cprintf("PAD '8' '2':           Rotate            Up / Down\n");
  cprintf("PAD '7' '9':           Rotate     Clockwise / AntiClockwise\n");
  cprintf("\n");
  cprintf("PAD '+' '-':           Translate    Forward / Backward\n");
  cprintf("PAD '0' and '4' '6':   Translate       Left / Right\n");
  cprintf("PAD '0' and '8' '2':   Translate         Up / Down\n");
  cprintf("'SPACE':               Place camera in the center of the sphere.\n");
  cprintf("\n");
  cprintf("CURSOR LEFT / RIGHT:   Separate / Close Stereo Points of view\n");
  cprintf("PAD 'ENTER':     Togle stereo mode: * MONO\n");
  cprintf("                                    * STEREO red & green filters\n");
  cprintf("                                    * STEREO split screen\n");
}

void InitGraphics() {
  int gdriver = VGA, gmode = VGAMED;
  initgraph(&gdriver, &gmode, "");
  const int errorcode = graphresult();
  if (errorcode != grOk) {
    cprintf("Graphics error: %s\n", grapherrormsg(errorcode));
    cprintf("Press any key to halt:\n");
    getch();
    exit_program(0);
  }
}

int program_main() {
  clrscr();
  print_help();
  if (getch() == 27) return 0;

  InitGraphics();
  IniKeyb();

  while (key[0x01] == 0) {
    wait_for_interrupt();
  }

  CloseKeyb();
  closegraph();
  return 0;
}
