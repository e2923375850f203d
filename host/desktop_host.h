// The desktop host's main function for one game: start-up in its fixed order, the main loop and
// the shutdown. Only the program's entry includes this; the running session's facts are in
// host/host_session.h and the start-up's decisions in their own modules.
#pragma once

struct GameDescriptor;

// The whole run; returns the process exit code (0 normal end, 1 start-up failure, 2 bad
// descriptor or command line, 3 an input script timed out).
int korvane_desktop_main(const GameDescriptor* descriptor, int argc, char** argv);
