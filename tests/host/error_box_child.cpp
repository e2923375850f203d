// A small program that shows the error box on the display it is given, for the error box tests:
// "asked-first" records a termination request (SIGTERM to itself, which SDL turns into a quit
// event) before the box; "plain" shows the box as it is. Prints "request: 1" when the box ended
// (or never opened) on a request, "request: 0" when it was closed.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include <SDL3/SDL.h>

#include "host/crash/error_box.h"

// Without SDL_Quit (see below) the video driver's D-Bus connection stays: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libSDL3.so\n"; }

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::printf("no video: %s\n", SDL_GetError());
    return 3;
  }
  if (std::strcmp(argv[1], "asked-first") == 0) raise(SIGTERM);
  std::printf("request: %d\n", ShowErrorBoxUntilClosed("Error box child", "A box for the tests.") ? 1 : 0);
  // No SDL_Quit: after a request the box's thread may still be inside SDL, as in the program.
  std::fflush(stdout);
  return 0;
}
