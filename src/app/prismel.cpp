#include "app/prismel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/keyb.h"
#include "app/window_title.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "platform/speaker.h"

const char* const file_name[46] = {"lsphe04.dta", "lsphe05.dta",
                                   "lsphe06.dta", "lsphe07.dta",
                                   "lsphe08.dta", "lsphe09.dta",
                                   "lsphe10.dta", "lsphe11.dta",
                                   "lsphe12.dta", "lsphe13.dta",
                                   "lsphe14.dta", "lsphe15.dta",
                                   "lsphe16.dta", "lsphe17.dta",
                                   "lsphe18.dta", "lsphe19.dta",
                                   "lsphe20.dta", "lsphe21.dta",
                                   "lsphe22.dta", "lsphe23.dta",
                                   "lsphe24.dta", "lsphe25.dta",
                                   "lsphe26.dta", "lsphe27.dta",
                                   "lsphe28.dta", "lsphe29.dta",
                                   "lsphe30.dta", "lsphe40.dta",
                                   "lsphe80.dta", "tetra01.dta",
                                   "tetra02.dta", "tetra04.dta",
                                   "tetra08.dta", "tetra16.dta",
                                   "tetra32.dta", "octa01.dta",
                                   "octa02.dta",  "octa04.dta",
                                   "octa08.dta",  "octa16.dta",
                                   "icosa01.dta", "icosa02.dta",
                                   "icosa04.dta", "icosa08.dta",
                                   "icosa16.dta", ""};

namespace {

FrameObserver frame_observer = nullptr;

// The program's own names, opened in the current folder.
class OwnFigures : public FigureSource {
 public:
  bool next_exists(int index) const override { return file_name[index + 1][0] != '\0'; }
  const char* path(int index) const override { return file_name[index]; }
  const char* name(int index) const override { return file_name[index]; }
  bool open(Figure& figure, int index, bool) override {
    return figure.Open(file_name[index], file_name[index]);
  }
};
OwnFigures own_figures;
FigureSource* figures = &own_figures;

// A watched figure's file is looked at every so many frames (about 0.3 s
// at 70 Hz) and loaded again once it has changed and held still.
constexpr int kWatchFrames = 21;
bool watching = false;
int frames_since_look = 0;

// Everything stands still until the key is let go. What the keyboard sent
// while the key's command was busy counts before the first look: a key let
// go and pressed again meanwhile is still held.
void wait_release(int code) {
  let_interrupts_in();
  while (key[code]) wait_for_interrupt();
}

void tone(unsigned hz, unsigned ms) {
  sound(hz);
  delay(ms);
  nosound();
}

void limit_tone() { tone(1000, 100); }

// The held end points may come from a figure loaded since they were taken
// (a load keeps the line-editing state): they are put back only where the
// figure now loaded has those points.
bool held_points_fit(const Scene& s) {
  if (s.from == -1) return true;  // a colour entry holds a colour, not a point
  const int16_t n = s.figure.n_point;
  return s.from >= 0 && s.from < n && s.to >= 0 && s.to < n;
}

// The file is looked at before it is read: a change made during the load
// is seen by the next look.
void open_current_figure(Scene& s, bool again = false) {
  if (watching) figures->watch(s.current_figure);
  if (figures->open(s.figure, s.current_figure, again)) {
    s.loaded_figure = s.current_figure;
    s.failed_figure = -1;
  } else {
    s.failed_figure = s.current_figure;
  }
}

void load_figure(Scene& s, bool again = false) {
  open_current_figure(s, again);
  lines_to_draw = 65535;
}

void line_editing_keys(Scene& s) {
  Figure& f = s.figure;
  if (key[0x06]) {  // 5: next line
    tone(3500, 10);
    s.dl_index += 1;
    if (s.dl_index >= f.n_line) {
      limit_tone();
      s.dl_index = int16_t(f.n_line - 1);
    }
    s.from = s.to = 0;
    wait_release(0x06);
  }
  if (key[0x05]) {  // 4: previous line
    s.dl_index -= 1;
    tone(3000, 10);
    if (s.dl_index < 0) {
      limit_tone();
      s.dl_index = 0;
    }
    s.from = s.to = 0;
    wait_release(0x05);
  }
  if (key[0x07]) {  // 6: blank the selected line, or put it back
    if (s.dl_index >= 0 && s.dl_index < f.n_line) {
      if (!held_points_fit(s)) s.from = s.to = 0;
      Line& l = f.fline[s.dl_index];
      const int16_t line_from = l.from, line_to = l.to;
      l.from = s.from;
      l.to = s.to;
      s.from = line_from;
      s.to = line_to;
    }
    wait_release(0x07);
  }
}

// Where the bodies stand at start-up.
void place_bodies(Scene& s) {
  s.box.Pos = Vector(0, 0, 0);
  s.camera.Pos = Vector(0, 0, 28000);
}

// Home: the view as it was at start, for a user who has lost the figure.
// The figure, its scale, the view and the line count stay.
void home_key(Scene& s) {
  if (!key[0xC7]) return;
  s.camera = Camera(s.camera.field_of_view);
  s.box = Box();
  place_bodies(s);
  s.world->eye_distance = kStartEyeDistance;
  s.world->aspectratio = kStartAspectRatio;
}

// The window's title line: a load that failed, the figure, the view and the
// lines drawn, told to the machine only when one of them changes.
struct Shown {
  int failed = -1, figure = -1, mode = -1, lines = -1;
};
Shown shown;

// A file's name without its folder; without its extension too when asked.
std::string short_name(const char* path, bool extension) {
  const char* slash = std::strrchr(path, '/');
  std::string name = slash ? slash + 1 : path;
  if (!extension && name.rfind('.') != std::string::npos) name.erase(name.rfind('.'));
  return name;
}

const char* view_name(int16_t stereo_mode) {
  if (stereo_mode == SM_STEREO_LENS) return "split";
  if (stereo_mode != SM_STEREO_COLOR) return "white";
  switch (current_glasses()) {
    case Glasses::red_cyan:
      return "red/cyan";
    case Glasses::red_blue:
      return "red/blue";
    case Glasses::red_green:
      break;
  }
  return "red/green";
}

// The name is the figure's shown, not the list position's: a figure that
// failed to load left the one before it on the screen.
void show_status(const Scene& s) {
  if (s.failed_figure == shown.failed && s.loaded_figure == shown.figure &&
      s.stereo_mode == shown.mode && lines_to_draw == shown.lines)
    return;
  if (s.stereo_mode != shown.mode) set_anaglyph_view(s.stereo_mode == SM_STEREO_COLOR);
  shown = Shown{s.failed_figure, s.loaded_figure, s.stereo_mode, lines_to_draw};
  TitleParts title;
  if (s.failed_figure >= 0) title.failed = short_name(figures->name(s.failed_figure), true);
  if (s.loaded_figure >= 0) title.figure = short_name(figures->path(s.loaded_figure), false);
  title.view = view_name(s.stereo_mode);
  title.lines = lines_to_draw;
  set_display_status(title.figure.c_str(), window_title(title).c_str());
}

void aspect_keys(Scene& s) {
  if (key[0x0A]) s.world->aspectratio = 0.84f;  // 9
  if (key[0x0B]) s.world->aspectratio = 1.0f;   // 0
}

void other_global_keys(Scene& s) {
  if (key[0x3B]) {  // F1: help, or with F2 the credits, until F1 is let go
    setactivepage(0);
    setvisualpage(0);
    cleardevice();
    if (key[0x3C]) {
      cprintf("Programmed by:   Ostrevan    3/97\n");
      for (int i = 0; i < 4; ++i) cprintf("\n");
    } else {
      print_help();
    }
    wait_release(0x3B);
  }
  if (key[0xCB]) s.world->eye_distance -= 10;  // grey LEFT
  if (key[0xCD]) s.world->eye_distance += 10;  // grey RIGHT
  if (key[0xD2]) lines_to_draw += 1;           // grey INSERT
  if (key[0xD3]) lines_to_draw -= 1;           // grey DELETE
  if (key[0x9C]) {                             // keypad ENTER
    s.stereo_mode += 1;
    if (s.stereo_mode >= MAX_STEREO_MODE) s.stereo_mode = SM_MONO;
    wait_release(0x9C);
  }
  if (key[0xC8]) {  // grey UP: next figure
    if (figures->next_exists(s.current_figure)) s.current_figure += 1;
    load_figure(s);
    wait_release(0xC8);
  }
  if (key[0xD0]) {  // grey DOWN: previous figure
    if (s.current_figure > 0) s.current_figure -= 1;
    load_figure(s);
    wait_release(0xD0);
  }
  if (watching && ++frames_since_look >= kWatchFrames) {
    frames_since_look = 0;
    if (figures->changed()) load_figure(s, true);  // as if stepped to
  }
  if (key[0x39]) s.camera.Pos = Vector(0, 0, 0);  // SPACE
  home_key(s);
  if (key[0x33]) s.figure.scale -= 100;  // comma
  if (!(s.figure.scale >= 10)) s.figure.scale = 10;
  if (key[0x34]) s.figure.scale += 100;  // full stop
}

}  // namespace

void set_frame_observer(FrameObserver observer) { frame_observer = observer; }

void use_figure_source(FigureSource* source) { figures = source ? source : &own_figures; }

const char* scene_figure_name(const Scene& s) { return figures->name(s.current_figure); }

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
  Scene scene;
  scene.stereo_mode = 0;
  scene.current_figure = 0;

  shown = Shown{};
  clrscr();
  print_help();
  if (getch() == 27) return 0;

  scene.world = new World(scene.camera);
  InitGraphics();
  IniKeyb();

  watching = figures->watching();
  frames_since_look = 0;
  open_current_figure(scene);
  scene.figure.scale = 10000;
  place_bodies(scene);
  lines_to_draw = 65535;
  scene.from = 0;
  scene.to = 0;
  scene.dl_index = 0;

  while (key[0x01] == 0) {
    line_editing_keys(scene);
    aspect_keys(scene);
    scene.camera.Move();
    scene.box.Move();
    other_global_keys(scene);
    scene.world->Calc(scene.figure, scene.box.Pos, scene.box.Rot, StereoMode(scene.stereo_mode));
    show_status(scene);
    if (frame_observer) frame_observer(scene, FramePhase::projected);
    scene.world->Print();
    if (frame_observer) frame_observer(scene, FramePhase::drawn);
    scene.world->Clear();
  }

  CloseKeyb();
  closegraph();
  delete scene.world;
  return 0;
}
