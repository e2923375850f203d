// The run window's pieces below its public entry points, for its own files and tests.
#pragma once

// Stores the rebuild argument (at most 511 bytes); null or "" empties it.
void qel_rebuild_argument_set(const char* text);
