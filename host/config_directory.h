// Where the run's configuration lives: next to the executable when that folder is writable, else
// the nearest of the working directory and its two parents that holds a config.ini; a default
// config.ini is written there when none exists.
#pragma once

#include <cstddef>

// Looks for "config.ini" in start_dir, its parent and its grandparent (stopping at the root).
// Returns 0 when none has it, else 1 (start_dir itself), 2 (parent) or 3 (grandparent) with that
// directory in found_dir.
int HostFindConfigUpward(const char* start_dir, char* found_dir, size_t found_size);

// Makes the configuration directory the working directory and gives it a config.ini; program is
// argv[0], whose folder is the last place tried for the default file.
void HostChooseConfigDirectory(const char* program);
