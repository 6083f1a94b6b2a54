// The real machine's speaker: a square wave at the tone's pitch, made by
// SDL audio's callback from the pitch the program last set.
//
// Needs: SDL2 audio, opened with the window; without a sound device tones
// are silent.
// Cannot: sound in text mode, where no window (and so no device) is open.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sdl_backend.h"
#include "platform/speaker.h"

namespace sdl_backend {

namespace {

std::atomic<unsigned> tone_hz{0};

void audio_callback(void*, Uint8* stream, int len) {
  static double phase = 0;
  auto* out = reinterpret_cast<Sint16*>(stream);
  const int n = len / int(sizeof(Sint16));
  const unsigned hz = tone_hz.load();
  for (int i = 0; i < n; ++i) {
    if (hz == 0) {
      out[i] = 0;
      continue;
    }
    phase += double(hz) / 44100.0;
    if (phase >= 1.0) phase -= double(int(phase));
    out[i] = phase < 0.5 ? 2500 : -2500;
  }
}

}  // namespace

SDL_AudioDeviceID open_speaker() {
  // Sound libraries complain on stderr when there is no sound device.
  QuietStderr quiet;
  SDL_AudioDeviceID device = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = audio_callback;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device) SDL_PauseAudioDevice(device, 0);
  }
  return device;
}

void close_speaker(SDL_AudioDeviceID device) {
  if (device) SDL_CloseAudioDevice(device);
}

}  // namespace sdl_backend

using namespace sdl_backend;

void sound(unsigned hz) { tone_hz = hz; }
void nosound() { tone_hz = 0; }
void delay(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
