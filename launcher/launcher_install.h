// What the launcher gives the program's host: its operations installed in the host's launcher
// seam. The program's entry calls this once before the host starts; the host's own tests never do,
// so they keep the host's defaults.
#pragma once

void launcher_install_host_ops(void);
