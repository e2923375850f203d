// Shared between the machine's own files only.
#pragma once

#include "machine/snes/snes.h"

struct SnesSettings {
  SnesDmaTimeHook dma_time_hook;
  SnesWriteWatchHook write_watch_hook;
  uint8_t timer_irqs_enabled;
  int state_version;
};

extern SnesSettings g_snes_settings;

// The $4212 busy-wait: moves the beam without IRQ checks, HDMA, frame-end bookkeeping or clock.
void snes_busy_wait_advance(Snes* snes, uint32_t master_cycles);
