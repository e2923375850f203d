// Between the DSP-1's files.
#pragma once

#include <cstdint>

#include "machine/dsp1/dsp1.h"

// One ALU operation (1-15) on q with operand p; sets the accumulator's flags, returns the result.
uint16_t dsp1_alu(uint16_t q, uint16_t p, uint8_t operation, uint8_t carry, Dsp1Flags* flags);
