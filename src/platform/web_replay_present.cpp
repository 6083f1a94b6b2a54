// A recording replayed in a web page: the headless twin runs it with its own
// clock and keys, exactly as prismel-replay does, and each retrace shows the
// page on the page's canvas and waits for the browser's next frame
// (ASYNCIFY), so the flight plays at the display's pace.
#include <emscripten.h>

#include <cstdint>

#include "platform/headless.h"
#include "platform/palette.h"
#include "platform/web_page.h"

EM_JS(void, replay_palette, (const uint8_t* rgb), { Module.prismel.palette(HEAPU8.slice(rgb, rgb + 48)); });
EM_JS(void, replay_present, (const uint8_t* pixels), {
  Module.prismel.graphics(1);
  Module.prismel.present(HEAPU8.subarray(pixels, pixels + 640 * 350));
});
EM_ASYNC_JS(void, replay_next_frame, (), { await Module.prismel.nextFrame(); });

namespace {

void present(const uint8_t* shown) {
  static bool palette_given = false;
  if (!palette_given) {
    uint8_t rgb[16 * 3];
    for (int i = 0; i < 16; ++i) {
      rgb[3 * i] = kDefaultPalette[i].r;
      rgb[3 * i + 1] = kDefaultPalette[i].g;
      rgb[3 * i + 2] = kDefaultPalette[i].b;
    }
    replay_palette(rgb);
    palette_given = true;
  }
  replay_present(shown);
  replay_next_frame();
}

struct Install {
  Install() { headless::set_presenter(present); }
} install;

}  // namespace

EM_JS(void, replay_ended, (int status), { Module.prismel.ended(status, ""); });

namespace web_page {
void ended(int status) { replay_ended(status); }
}  // namespace web_page
