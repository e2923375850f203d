#include "runtime/runtime_hooks.h"

WriteLogHooks g_wlog_hooks = {};
AotHooks g_aot_hooks = {};
CoverageHooks g_coverage_hooks = {};
int32_t g_coverage_capture = 0;
int32_t (*g_mods_apu_write_filter)(uint16_t, uint8_t) = nullptr;
AudioPumpHooks g_audio_pump_hooks = {};
void (*g_emulator_lock)(void) = nullptr;
void (*g_emulator_unlock)(void) = nullptr;
Msu1Hooks g_msu1_hooks = {};
bool (*g_coprocessor_irq_pending)(void) = nullptr;

void runtime_emulator_lock(void) {
  if (g_emulator_lock) g_emulator_lock();
}

void runtime_emulator_unlock(void) {
  if (g_emulator_unlock) g_emulator_unlock();
}
