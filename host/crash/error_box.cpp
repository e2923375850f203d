#include "host/crash/error_box.h"

#include <cstdio>

#include <SDL3/SDL.h>

#include "platform/termination.h"
#include "services/host_report.h"

namespace {

// Kept for the life of the process: after a termination request the box's thread may still read it.
struct ErrorBox {
  SDL_MessageBoxFlags kind;
  char title[256];
  char text[2048];
} g_box;

void ShowBox(void* box) {
  const ErrorBox* shown = (const ErrorBox*)box;
  SDL_ShowSimpleMessageBox(shown->kind, shown->title, shown->text, nullptr);
}

// A SIGTERM or SIGINT that reached SDL's handler before the box (during the start-up) waits as a
// quit event; it has asked for the end already.
bool QuitPending(void) {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_EVENT_QUIT);
}

}  // namespace

bool ShowErrorBoxUntilClosed(const char* title, const char* text) {
  return ShowMessageBoxUntilClosed(SDL_MESSAGEBOX_ERROR, title, text);
}

bool ShowMessageBoxUntilClosed(unsigned kind, const char* title, const char* text) {
  if (QuitPending()) {
    host_breadcrumb("message box: not shown, the program was asked to end");
    return true;
  }
  g_box.kind = (SDL_MessageBoxFlags)kind;
  std::snprintf(g_box.title, sizeof g_box.title, "%s", title ? title : "");
  std::snprintf(g_box.text, sizeof g_box.text, "%s", text ? text : "");
  int signal = platform_run_until_termination_request(ShowBox, &g_box);
  if (signal) host_breadcrumb("message box: closed by signal %d", signal);
  return signal != 0;
}
