// The fatal error box on a real display. The system's box runs an event loop of its own that
// never looks at signals, so the box is watched from outside: a termination request (SIGTERM,
// SIGINT) closes it as its OK button would, as the launcher and the game end on one.
#pragma once

// Shows `text` under `title` until the player closes it or the process is asked to end; does not
// open at all when a termination request is already pending (SDL's quit event). True when the
// box ended by such a request.
bool ShowErrorBoxUntilClosed(const char* title, const char* text);

// The same for any kind of box (SDL_MESSAGEBOX_ERROR, _WARNING, _INFORMATION).
bool ShowMessageBoxUntilClosed(unsigned kind, const char* title, const char* text);
