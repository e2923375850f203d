// The frame loop's pieces below its public entry points, for its own files and tests.
#pragma once

#include <cstdint>

struct PrepareWorker;

// The preparation modal's line under its progress bar.
const char* qel_prepare_modal_message(const PrepareWorker* worker);
// Set while the bundled flag sheet is loaded (the colour-emoji part draws flags from it).
extern uint8_t g_qel_flag_sheet_loaded;
