/*
 * Fills the texture from a page, then draws it letterboxed; when the lock fails, the texture gets
 * no new pixels.
 */
#include "platform/sdl_present.h"

#include "platform/screen.h"

bool upload_page(SDL_Texture* texture, const uint8_t* page, const uint32_t lut[16]) {
  void* pixels;
  int pitch;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
  convert_page(page, lut, pixels, pitch);
  SDL_UnlockTexture(texture);
  return true;
}

void show_page(SDL_Renderer* renderer, SDL_Texture* texture) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  SDL_Rect dst{0, 0, w, h};
  // Wider than 4:3: 1920x1080 gives 5760 > 4320, so the picture is 1440 wide at x = 240.
  if (w * 3 > h * 4) {
    dst.w = h * 4 / 3;
    dst.x = (w - dst.w) / 2;
  } else {
    dst.h = w * 3 / 4;
    dst.y = (h - dst.h) / 2;
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, &dst);
  SDL_RenderPresent(renderer);
}
