// What the launcher gives the program's host: its operations installed in the host's launcher
// seam. The program's entry calls this once before the host starts; the host's own tests never do,
// so they keep the host's defaults.
#pragma once

void launcher_install_host_ops(void);

// After the launcher returned REBUILD: starts the deferred rebuild script (or the program again
// with "--launcher") from the rebuild argument the window kept, and ends the process; exit code 1
// with the reason on stderr when there is no argument or nothing could be started.
[[noreturn]] void codegen_relaunch(const char* rom_path);
