// The SPC700 instruction set. One template runs on either the APU bus or a flat 64 KiB RAM, so the
// conformance vectors exercise exactly the code the machine runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/apu/apu_internal.h"
#include "machine/apu/spc700.h"

namespace {

// The core's helpers and its dispatch are inlined whole into each bus's step: as one function the
// bus, the access table and its position stay in registers instead of being reloaded after every
// byte the core stores (a byte store may alias anything). The compiler would otherwise leave
// calls inside the big switch.
#define SPC_INLINE inline __attribute__((always_inline))

// Base cycles; taken conditional branches add 2. EI and DI take 3 cycles on the hardware.
const uint8_t kSpcCycles[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  //
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,  //
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,  //
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,  //
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,  //
};

// The cycle of each bus access the core makes, in the order it makes them (0 = opcode fetch). The
// other cycles are the chip's internal and dummy ones.
const uint8_t kSpcAccessCycles[256][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},  // 00
    {0, 3, 4, 6, 7, 0, 0, 0},  // 01
    {0, 1, 2, 3, 0, 0, 0, 0},  // 02
    {0, 1, 2, 4, 0, 0, 0, 0},  // 03
    {0, 1, 2, 0, 0, 0, 0, 0},  // 04
    {0, 1, 2, 3, 0, 0, 0, 0},  // 05
    {0, 2, 0, 0, 0, 0, 0, 0},  // 06
    {0, 1, 3, 4, 5, 0, 0, 0},  // 07
    {0, 1, 0, 0, 0, 0, 0, 0},  // 08
    {0, 1, 2, 3, 4, 5, 0, 0},  // 09
    {0, 1, 2, 3, 0, 0, 0, 0},  // 0A
    {0, 1, 2, 3, 0, 0, 0, 0},  // 0B
    {0, 1, 2, 3, 4, 0, 0, 0},  // 0C
    {0, 2, 0, 0, 0, 0, 0, 0},  // 0D
    {0, 1, 2, 3, 4, 5, 0, 0},  // 0E
    {0, 2, 3, 4, 6, 7, 0, 0},  // 0F
    {0, 1, 0, 0, 0, 0, 0, 0},  // 10
    {0, 3, 4, 6, 7, 0, 0, 0},  // 11
    {0, 1, 2, 3, 0, 0, 0, 0},  // 12
    {0, 1, 2, 4, 0, 0, 0, 0},  // 13
    {0, 1, 3, 0, 0, 0, 0, 0},  // 14
    {0, 1, 2, 4, 0, 0, 0, 0},  // 15
    {0, 1, 2, 4, 0, 0, 0, 0},  // 16
    {0, 1, 3, 4, 5, 0, 0, 0},  // 17
    {0, 1, 2, 3, 4, 0, 0, 0},  // 18
    {0, 2, 3, 4, 0, 0, 0, 0},  // 19
    {0, 1, 2, 3, 4, 5, 0, 0},  // 1A
    {0, 1, 3, 4, 0, 0, 0, 0},  // 1B
    {0, 0, 0, 0, 0, 0, 0, 0},  // 1C
    {0, 0, 0, 0, 0, 0, 0, 0},  // 1D
    {0, 1, 2, 3, 0, 0, 0, 0},  // 1E
    {0, 1, 2, 4, 5, 0, 0, 0},  // 1F
    {0, 0, 0, 0, 0, 0, 0, 0},  // 20
    {0, 3, 4, 6, 7, 0, 0, 0},  // 21
    {0, 1, 2, 3, 0, 0, 0, 0},  // 22
    {0, 1, 2, 4, 0, 0, 0, 0},  // 23
    {0, 1, 2, 0, 0, 0, 0, 0},  // 24
    {0, 1, 2, 3, 0, 0, 0, 0},  // 25
    {0, 2, 0, 0, 0, 0, 0, 0},  // 26
    {0, 1, 3, 4, 5, 0, 0, 0},  // 27
    {0, 1, 0, 0, 0, 0, 0, 0},  // 28
    {0, 1, 2, 3, 4, 5, 0, 0},  // 29
    {0, 1, 2, 3, 0, 0, 0, 0},  // 2A
    {0, 1, 2, 3, 0, 0, 0, 0},  // 2B
    {0, 1, 2, 3, 4, 0, 0, 0},  // 2C
    {0, 2, 0, 0, 0, 0, 0, 0},  // 2D
    {0, 1, 2, 4, 0, 0, 0, 0},  // 2E
    {0, 1, 0, 0, 0, 0, 0, 0},  // 2F
    {0, 1, 0, 0, 0, 0, 0, 0},  // 30
    {0, 3, 4, 6, 7, 0, 0, 0},  // 31
    {0, 1, 2, 3, 0, 0, 0, 0},  // 32
    {0, 1, 2, 4, 0, 0, 0, 0},  // 33
    {0, 1, 3, 0, 0, 0, 0, 0},  // 34
    {0, 1, 2, 4, 0, 0, 0, 0},  // 35
    {0, 1, 2, 4, 0, 0, 0, 0},  // 36
    {0, 1, 3, 4, 5, 0, 0, 0},  // 37
    {0, 1, 2, 3, 4, 0, 0, 0},  // 38
    {0, 2, 3, 4, 0, 0, 0, 0},  // 39
    {0, 1, 2, 3, 4, 5, 0, 0},  // 3A
    {0, 1, 3, 4, 0, 0, 0, 0},  // 3B
    {0, 0, 0, 0, 0, 0, 0, 0},  // 3C
    {0, 0, 0, 0, 0, 0, 0, 0},  // 3D
    {0, 1, 2, 0, 0, 0, 0, 0},  // 3E
    {0, 1, 2, 4, 5, 0, 0, 0},  // 3F
    {0, 0, 0, 0, 0, 0, 0, 0},  // 40
    {0, 3, 4, 6, 7, 0, 0, 0},  // 41
    {0, 1, 2, 3, 0, 0, 0, 0},  // 42
    {0, 1, 2, 4, 0, 0, 0, 0},  // 43
    {0, 1, 2, 0, 0, 0, 0, 0},  // 44
    {0, 1, 2, 3, 0, 0, 0, 0},  // 45
    {0, 2, 0, 0, 0, 0, 0, 0},  // 46
    {0, 1, 3, 4, 5, 0, 0, 0},  // 47
    {0, 1, 0, 0, 0, 0, 0, 0},  // 48
    {0, 1, 2, 3, 4, 5, 0, 0},  // 49
    {0, 1, 2, 3, 0, 0, 0, 0},  // 4A
    {0, 1, 2, 3, 0, 0, 0, 0},  // 4B
    {0, 1, 2, 3, 4, 0, 0, 0},  // 4C
    {0, 2, 0, 0, 0, 0, 0, 0},  // 4D
    {0, 1, 2, 3, 4, 5, 0, 0},  // 4E
    {0, 1, 3, 4, 0, 0, 0, 0},  // 4F
    {0, 1, 0, 0, 0, 0, 0, 0},  // 50
    {0, 3, 4, 6, 7, 0, 0, 0},  // 51
    {0, 1, 2, 3, 0, 0, 0, 0},  // 52
    {0, 1, 2, 4, 0, 0, 0, 0},  // 53
    {0, 1, 3, 0, 0, 0, 0, 0},  // 54
    {0, 1, 2, 4, 0, 0, 0, 0},  // 55
    {0, 1, 2, 4, 0, 0, 0, 0},  // 56
    {0, 1, 3, 4, 5, 0, 0, 0},  // 57
    {0, 1, 2, 3, 4, 0, 0, 0},  // 58
    {0, 2, 3, 4, 0, 0, 0, 0},  // 59
    {0, 1, 2, 3, 0, 0, 0, 0},  // 5A
    {0, 1, 3, 4, 0, 0, 0, 0},  // 5B
    {0, 0, 0, 0, 0, 0, 0, 0},  // 5C
    {0, 0, 0, 0, 0, 0, 0, 0},  // 5D
    {0, 1, 2, 3, 0, 0, 0, 0},  // 5E
    {0, 1, 2, 0, 0, 0, 0, 0},  // 5F
    {0, 0, 0, 0, 0, 0, 0, 0},  // 60
    {0, 3, 4, 6, 7, 0, 0, 0},  // 61
    {0, 1, 2, 3, 0, 0, 0, 0},  // 62
    {0, 1, 2, 4, 0, 0, 0, 0},  // 63
    {0, 1, 2, 0, 0, 0, 0, 0},  // 64
    {0, 1, 2, 3, 0, 0, 0, 0},  // 65
    {0, 2, 0, 0, 0, 0, 0, 0},  // 66
    {0, 1, 3, 4, 5, 0, 0, 0},  // 67
    {0, 1, 0, 0, 0, 0, 0, 0},  // 68
    {0, 1, 2, 3, 4, 0, 0, 0},  // 69
    {0, 1, 2, 3, 0, 0, 0, 0},  // 6A
    {0, 1, 2, 3, 0, 0, 0, 0},  // 6B
    {0, 1, 2, 3, 4, 0, 0, 0},  // 6C
    {0, 2, 0, 0, 0, 0, 0, 0},  // 6D
    {0, 1, 2, 3, 4, 0, 0, 0},  // 6E
    {0, 3, 4, 0, 0, 0, 0, 0},  // 6F
    {0, 1, 0, 0, 0, 0, 0, 0},  // 70
    {0, 3, 4, 6, 7, 0, 0, 0},  // 71
    {0, 1, 2, 3, 0, 0, 0, 0},  // 72
    {0, 1, 2, 4, 0, 0, 0, 0},  // 73
    {0, 1, 3, 0, 0, 0, 0, 0},  // 74
    {0, 1, 2, 4, 0, 0, 0, 0},  // 75
    {0, 1, 2, 4, 0, 0, 0, 0},  // 76
    {0, 1, 3, 4, 5, 0, 0, 0},  // 77
    {0, 1, 2, 3, 0, 0, 0, 0},  // 78
    {0, 2, 3, 0, 0, 0, 0, 0},  // 79
    {0, 1, 2, 4, 0, 0, 0, 0},  // 7A
    {0, 1, 3, 4, 0, 0, 0, 0},  // 7B
    {0, 0, 0, 0, 0, 0, 0, 0},  // 7C
    {0, 0, 0, 0, 0, 0, 0, 0},  // 7D
    {0, 1, 2, 0, 0, 0, 0, 0},  // 7E
    {0, 3, 4, 5, 0, 0, 0, 0},  // 7F
    {0, 0, 0, 0, 0, 0, 0, 0},  // 80
    {0, 3, 4, 6, 7, 0, 0, 0},  // 81
    {0, 1, 2, 3, 0, 0, 0, 0},  // 82
    {0, 1, 2, 4, 0, 0, 0, 0},  // 83
    {0, 1, 2, 0, 0, 0, 0, 0},  // 84
    {0, 1, 2, 3, 0, 0, 0, 0},  // 85
    {0, 2, 0, 0, 0, 0, 0, 0},  // 86
    {0, 1, 3, 4, 5, 0, 0, 0},  // 87
    {0, 1, 0, 0, 0, 0, 0, 0},  // 88
    {0, 1, 2, 3, 4, 5, 0, 0},  // 89
    {0, 1, 2, 3, 0, 0, 0, 0},  // 8A
    {0, 1, 2, 3, 0, 0, 0, 0},  // 8B
    {0, 1, 2, 3, 4, 0, 0, 0},  // 8C
    {0, 1, 0, 0, 0, 0, 0, 0},  // 8D
    {0, 3, 0, 0, 0, 0, 0, 0},  // 8E
    {0, 1, 2, 3, 4, 0, 0, 0},  // 8F
    {0, 1, 0, 0, 0, 0, 0, 0},  // 90
    {0, 3, 4, 6, 7, 0, 0, 0},  // 91
    {0, 1, 2, 3, 0, 0, 0, 0},  // 92
    {0, 1, 2, 4, 0, 0, 0, 0},  // 93
    {0, 1, 3, 0, 0, 0, 0, 0},  // 94
    {0, 1, 2, 4, 0, 0, 0, 0},  // 95
    {0, 1, 2, 4, 0, 0, 0, 0},  // 96
    {0, 1, 3, 4, 5, 0, 0, 0},  // 97
    {0, 1, 2, 3, 4, 0, 0, 0},  // 98
    {0, 2, 3, 4, 0, 0, 0, 0},  // 99
    {0, 1, 2, 4, 0, 0, 0, 0},  // 9A
    {0, 1, 3, 4, 0, 0, 0, 0},  // 9B
    {0, 0, 0, 0, 0, 0, 0, 0},  // 9C
    {0, 0, 0, 0, 0, 0, 0, 0},  // 9D
    {0, 0, 0, 0, 0, 0, 0, 0},  // 9E
    {0, 0, 0, 0, 0, 0, 0, 0},  // 9F
    {0, 0, 0, 0, 0, 0, 0, 0},  // A0
    {0, 3, 4, 6, 7, 0, 0, 0},  // A1
    {0, 1, 2, 3, 0, 0, 0, 0},  // A2
    {0, 1, 2, 4, 0, 0, 0, 0},  // A3
    {0, 1, 2, 0, 0, 0, 0, 0},  // A4
    {0, 1, 2, 3, 0, 0, 0, 0},  // A5
    {0, 2, 0, 0, 0, 0, 0, 0},  // A6
    {0, 1, 3, 4, 5, 0, 0, 0},  // A7
    {0, 1, 0, 0, 0, 0, 0, 0},  // A8
    {0, 1, 2, 3, 4, 5, 0, 0},  // A9
    {0, 1, 2, 3, 0, 0, 0, 0},  // AA
    {0, 1, 2, 3, 0, 0, 0, 0},  // AB
    {0, 1, 2, 3, 4, 0, 0, 0},  // AC
    {0, 1, 0, 0, 0, 0, 0, 0},  // AD
    {0, 3, 0, 0, 0, 0, 0, 0},  // AE
    {0, 3, 0, 0, 0, 0, 0, 0},  // AF
    {0, 1, 0, 0, 0, 0, 0, 0},  // B0
    {0, 3, 4, 6, 7, 0, 0, 0},  // B1
    {0, 1, 2, 3, 0, 0, 0, 0},  // B2
    {0, 1, 2, 4, 0, 0, 0, 0},  // B3
    {0, 1, 3, 0, 0, 0, 0, 0},  // B4
    {0, 1, 2, 4, 0, 0, 0, 0},  // B5
    {0, 1, 2, 4, 0, 0, 0, 0},  // B6
    {0, 1, 3, 4, 5, 0, 0, 0},  // B7
    {0, 1, 2, 3, 4, 0, 0, 0},  // B8
    {0, 2, 3, 4, 0, 0, 0, 0},  // B9
    {0, 1, 2, 4, 0, 0, 0, 0},  // BA
    {0, 1, 3, 4, 0, 0, 0, 0},  // BB
    {0, 0, 0, 0, 0, 0, 0, 0},  // BC
    {0, 0, 0, 0, 0, 0, 0, 0},  // BD
    {0, 0, 0, 0, 0, 0, 0, 0},  // BE
    {0, 2, 0, 0, 0, 0, 0, 0},  // BF
    {0, 0, 0, 0, 0, 0, 0, 0},  // C0
    {0, 3, 4, 6, 7, 0, 0, 0},  // C1
    {0, 1, 2, 3, 0, 0, 0, 0},  // C2
    {0, 1, 2, 4, 0, 0, 0, 0},  // C3
    {0, 1, 2, 3, 0, 0, 0, 0},  // C4
    {0, 1, 2, 3, 4, 0, 0, 0},  // C5
    {0, 2, 3, 0, 0, 0, 0, 0},  // C6
    {0, 1, 3, 4, 5, 6, 0, 0},  // C7
    {0, 1, 0, 0, 0, 0, 0, 0},  // C8
    {0, 1, 2, 3, 4, 0, 0, 0},  // C9
    {0, 1, 2, 3, 5, 0, 0, 0},  // CA
    {0, 1, 2, 3, 0, 0, 0, 0},  // CB
    {0, 1, 2, 3, 4, 0, 0, 0},  // CC
    {0, 1, 0, 0, 0, 0, 0, 0},  // CD
    {0, 3, 0, 0, 0, 0, 0, 0},  // CE
    {0, 0, 0, 0, 0, 0, 0, 0},  // CF
    {0, 1, 0, 0, 0, 0, 0, 0},  // D0
    {0, 3, 4, 6, 7, 0, 0, 0},  // D1
    {0, 1, 2, 3, 0, 0, 0, 0},  // D2
    {0, 1, 2, 4, 0, 0, 0, 0},  // D3
    {0, 1, 3, 4, 0, 0, 0, 0},  // D4
    {0, 1, 2, 4, 5, 0, 0, 0},  // D5
    {0, 1, 2, 4, 5, 0, 0, 0},  // D6
    {0, 1, 2, 3, 5, 6, 0, 0},  // D7
    {0, 1, 2, 3, 0, 0, 0, 0},  // D8
    {0, 1, 3, 4, 0, 0, 0, 0},  // D9
    {0, 1, 2, 3, 4, 0, 0, 0},  // DA
    {0, 1, 3, 4, 0, 0, 0, 0},  // DB
    {0, 0, 0, 0, 0, 0, 0, 0},  // DC
    {0, 0, 0, 0, 0, 0, 0, 0},  // DD
    {0, 1, 3, 5, 0, 0, 0, 0},  // DE
    {0, 0, 0, 0, 0, 0, 0, 0},  // DF
    {0, 0, 0, 0, 0, 0, 0, 0},  // E0
    {0, 3, 4, 6, 7, 0, 0, 0},  // E1
    {0, 1, 2, 3, 0, 0, 0, 0},  // E2
    {0, 1, 2, 4, 0, 0, 0, 0},  // E3
    {0, 1, 2, 0, 0, 0, 0, 0},  // E4
    {0, 1, 2, 3, 0, 0, 0, 0},  // E5
    {0, 2, 0, 0, 0, 0, 0, 0},  // E6
    {0, 1, 3, 4, 5, 0, 0, 0},  // E7
    {0, 1, 0, 0, 0, 0, 0, 0},  // E8
    {0, 1, 2, 3, 0, 0, 0, 0},  // E9
    {0, 1, 2, 3, 4, 0, 0, 0},  // EA
    {0, 1, 2, 0, 0, 0, 0, 0},  // EB
    {0, 1, 2, 3, 0, 0, 0, 0},  // EC
    {0, 0, 0, 0, 0, 0, 0, 0},  // ED
    {0, 3, 0, 0, 0, 0, 0, 0},  // EE
    {0, 0, 0, 0, 0, 0, 0, 0},  // EF
    {0, 1, 0, 0, 0, 0, 0, 0},  // F0
    {0, 3, 4, 6, 7, 0, 0, 0},  // F1
    {0, 1, 2, 3, 0, 0, 0, 0},  // F2
    {0, 1, 2, 4, 0, 0, 0, 0},  // F3
    {0, 1, 3, 0, 0, 0, 0, 0},  // F4
    {0, 1, 2, 4, 0, 0, 0, 0},  // F5
    {0, 1, 2, 4, 0, 0, 0, 0},  // F6
    {0, 1, 3, 4, 5, 0, 0, 0},  // F7
    {0, 1, 2, 0, 0, 0, 0, 0},  // F8
    {0, 1, 3, 0, 0, 0, 0, 0},  // F9
    {0, 1, 2, 3, 4, 0, 0, 0},  // FA
    {0, 1, 3, 0, 0, 0, 0, 0},  // FB
    {0, 0, 0, 0, 0, 0, 0, 0},  // FC
    {0, 0, 0, 0, 0, 0, 0, 0},  // FD
    {0, 1, 0, 0, 0, 0, 0, 0},  // FE
    {0, 0, 0, 0, 0, 0, 0, 0},  // FF
};

// KORVANE_SPC_TRACE: a ring of the last 65,536 fetched instructions, printed when the core halts.
struct SpcTraceEntry {
  uint16_t pc;
  uint8_t opcode;
};
int g_spc_trace_state = -1;  // -1 not read yet, 0 off, 1 on
SpcTraceEntry g_spc_trace_ring[65536];
uint32_t g_spc_trace_write;
uint32_t g_spc_trace_count;

void spc_trace_record(uint16_t pc, uint8_t opcode) {
  if (g_spc_trace_state < 0) g_spc_trace_state = std::getenv("KORVANE_SPC_TRACE") != nullptr;
  if (!g_spc_trace_state) return;
  g_spc_trace_ring[g_spc_trace_write & 0xFFFF] = {pc, opcode};
  g_spc_trace_write = (g_spc_trace_write + 1) & 0xFFFF;
  if (g_spc_trace_count < 65536) g_spc_trace_count++;
}

void spc_trace_halt(uint16_t pc, uint8_t opcode) {
  const char* name = opcode == 0xEF ? "SLEEP" : opcode == 0xFF ? "STOP" : "other";
  std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode, name,
               g_spc_trace_count);
  uint32_t first = (g_spc_trace_write - g_spc_trace_count) & 0xFFFF;
  for (uint32_t k = 0; k < g_spc_trace_count; ++k) {
    const SpcTraceEntry& entry = g_spc_trace_ring[(first + k) & 0xFFFF];
    std::fprintf(stderr, "[spc] %04x: %02x\n", entry.pc, entry.opcode);
  }
  g_spc_trace_count = 0;
}

}  // namespace

bool spc_tracing(void) { return g_spc_trace_state > 0; }

namespace {

// Each access sees the timers and the S-DSP as the chip has them at its cycle. Of what a cycle
// clocks only an S-DSP sample (at most one per instruction: they are 32 cycles apart) can be seen
// by an ARAM access; the cycle count and the timers matter only to the registers at $F0-$FF. So an
// access runs the sample once its cycle is past, and the count is brought up to date for the
// registers and when the instruction ends.
struct ApuBus {
  Apu* apu;
  uint8_t clocked;    // cycles of this instruction counted so far
  uint8_t sample_at;  // the cycle of this instruction that clocks an S-DSP sample; 255 once it ran
  SPC_INLINE void count_to(uint8_t cycle) {
    const uint32_t cycles = (uint32_t)(cycle - clocked);
    apu->cycle_counter += cycles;
    apu->timer_cycles_owed += cycles;
    clocked = cycle;
  }
  SPC_INLINE void clock_to(uint8_t cycle) {
    if (cycle > sample_at) {
      dsp_run_sample(apu->dsp);
      sample_at = 255;
    }
  }
  SPC_INLINE uint8_t read(uint16_t address, uint8_t cycle) {
    clock_to(cycle);
    if ((address & 0xFFF0) == 0x00F0) {
      count_to(cycle);
      return apu_io_read(apu, address);
    }
    if (address >= kApuBootRomBase && apu->boot_rom_enabled) return kApuBootRom[address - kApuBootRomBase];
    return apu->aram[address];
  }
  SPC_INLINE void write(uint16_t address, uint8_t value, uint8_t cycle) {
    clock_to(cycle);
    apu->aram[address] = value;
    if ((address & 0xFFF0) == 0x00F0) {
      count_to(cycle);
      apu_io_write(apu, address, value);
    }
  }
  // The cycles up to the last access are clocked; apu_run clocks the rest.
  void finish(uint8_t last_access) {
    count_to(last_access);
    apu->clock_lead = last_access;
  }
};

struct FlatRamBus {
  uint8_t* ram;
  SpcBusAccess* log;  // null when not recording
  uint32_t capacity;
  uint32_t count;
  void note(uint16_t address, uint8_t value, uint8_t cycle, uint8_t write) {
    if (log && count < capacity) log[count] = {address, value, cycle, write};
    count++;
  }
  SPC_INLINE uint8_t read(uint16_t address, uint8_t cycle) {
    if (log) note(address, ram[address], cycle, 0);
    return ram[address];
  }
  SPC_INLINE void write(uint16_t address, uint8_t value, uint8_t cycle) {
    if (log) note(address, value, cycle, 1);
    ram[address] = value;
  }
  void finish(uint8_t) {}
};

template <typename Bus>
struct SpcCore {
  Spc700* s;
  Bus& bus;
  const uint8_t* when;  // the cycle of each of this opcode's bus accesses, in order
  unsigned access;

  SPC_INLINE uint8_t rd(uint16_t address) { return bus.read(address, when[access++]); }
  SPC_INLINE void wr(uint16_t address, uint8_t value) { bus.write(address, value, when[access++]); }
  SPC_INLINE uint8_t fetch() { return rd(s->pc++); }
  SPC_INLINE uint16_t fetch16() {
    uint16_t low = fetch();
    return (uint16_t)(low | fetch() << 8);
  }
  // Two reads, low byte first; the address wraps in 16 bits.
  SPC_INLINE uint16_t read_word(uint16_t address) {
    uint16_t low = rd(address);
    return (uint16_t)(low | rd((uint16_t)(address + 1)) << 8);
  }
  SPC_INLINE uint16_t dp(unsigned offset) { return (uint16_t)(s->p << 8 | (offset & 0xFF)); }
  SPC_INLINE uint16_t read_dp_word(unsigned offset) {
    uint16_t low = rd(dp(offset));
    return (uint16_t)(low | rd(dp(offset + 1)) << 8);
  }
  SPC_INLINE void push(uint8_t value) {
    wr((uint16_t)(0x100 | s->sp), value);
    s->sp--;
  }
  SPC_INLINE uint8_t pop() {
    s->sp++;
    return rd((uint16_t)(0x100 | s->sp));
  }
  SPC_INLINE void push_pc() {
    push((uint8_t)(s->pc >> 8));
    push((uint8_t)s->pc);
  }
  SPC_INLINE void pop_pc() {
    uint16_t low = pop();
    s->pc = (uint16_t)(low | pop() << 8);
  }
  SPC_INLINE void set_nz(uint8_t value) {
    s->n = value >> 7;
    s->z = value == 0;
  }
  SPC_INLINE void set_nz16(uint16_t value) {
    s->n = value >> 15;
    s->z = value == 0;
  }
  SPC_INLINE void branch(bool taken) {
    int8_t rel = (int8_t)fetch();
    if (taken) {
      s->pc = (uint16_t)(s->pc + rel);
      s->cycles += 2;
    }
  }

  // Effective addresses.
  SPC_INLINE uint16_t ea_dp() { return dp(fetch()); }
  SPC_INLINE uint16_t ea_dpx() { return dp(fetch() + s->x); }
  SPC_INLINE uint16_t ea_dpy() { return dp(fetch() + s->y); }
  SPC_INLINE uint16_t ea_abs() { return fetch16(); }
  SPC_INLINE uint16_t ea_absx() { return (uint16_t)(fetch16() + s->x); }
  SPC_INLINE uint16_t ea_absy() { return (uint16_t)(fetch16() + s->y); }
  SPC_INLINE uint16_t ea_ix() { return dp(s->x); }
  SPC_INLINE uint16_t ea_dpx_ind() { return read_dp_word(fetch() + s->x); }
  SPC_INLINE uint16_t ea_dp_ind_y() { return (uint16_t)(read_dp_word(fetch()) + s->y); }

  // ALU; every operation returns the value to store (CMP returns its first operand).
  SPC_INLINE uint8_t op_or(uint8_t a, uint8_t b) {
    a |= b;
    set_nz(a);
    return a;
  }
  SPC_INLINE uint8_t op_and(uint8_t a, uint8_t b) {
    a &= b;
    set_nz(a);
    return a;
  }
  SPC_INLINE uint8_t op_eor(uint8_t a, uint8_t b) {
    a ^= b;
    set_nz(a);
    return a;
  }
  SPC_INLINE uint8_t op_cmp(uint8_t a, uint8_t b) {
    int r = a - b;
    s->c = r >= 0;
    set_nz((uint8_t)r);
    return a;
  }
  SPC_INLINE uint8_t op_adc(uint8_t a, uint8_t b) {
    int r = a + b + s->c;
    s->v = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
    s->h = ((a ^ b ^ r) >> 4) & 1;
    s->c = r > 0xFF;
    set_nz((uint8_t)r);
    return (uint8_t)r;
  }
  SPC_INLINE uint8_t op_sbc(uint8_t a, uint8_t b) { return op_adc(a, (uint8_t)~b); }
  SPC_INLINE uint8_t op_asl(uint8_t v) {
    s->c = v >> 7;
    v = (uint8_t)(v << 1);
    set_nz(v);
    return v;
  }
  SPC_INLINE uint8_t op_rol(uint8_t v) {
    uint8_t carry = v >> 7;
    v = (uint8_t)(v << 1 | s->c);
    s->c = carry;
    set_nz(v);
    return v;
  }
  SPC_INLINE uint8_t op_lsr(uint8_t v) {
    s->c = v & 1;
    v >>= 1;
    set_nz(v);
    return v;
  }
  SPC_INLINE uint8_t op_ror(uint8_t v) {
    uint8_t carry = v & 1;
    v = (uint8_t)(v >> 1 | s->c << 7);
    s->c = carry;
    set_nz(v);
    return v;
  }
  SPC_INLINE uint8_t op_dec(uint8_t v) {
    v--;
    set_nz(v);
    return v;
  }
  SPC_INLINE uint8_t op_inc(uint8_t v) {
    v++;
    set_nz(v);
    return v;
  }

  // Read-modify-write of memory.
  template <uint8_t (SpcCore::*Op)(uint8_t)>
  SPC_INLINE void rmw(uint16_t address) {
    wr(address, (this->*Op)(rd(address)));
  }
  // MOV register -> memory reads the destination first and discards it.
  SPC_INLINE void store(uint16_t address, uint8_t value) {
    (void)rd(address);
    wr(address, value);
  }

  // The six A-operand operations and their memory forms (rows 0-B, columns 4-9).
  template <uint8_t (SpcCore::*Op)(uint8_t, uint8_t), bool Writes>
  SPC_INLINE void alu_group(uint8_t opcode) {
    switch (opcode & 0x1F) {
      case 0x04: s->a = (this->*Op)(s->a, rd(ea_dp())); break;
      case 0x14: s->a = (this->*Op)(s->a, rd(ea_dpx())); break;
      case 0x05: s->a = (this->*Op)(s->a, rd(ea_abs())); break;
      case 0x15: s->a = (this->*Op)(s->a, rd(ea_absx())); break;
      case 0x06: s->a = (this->*Op)(s->a, rd(ea_ix())); break;
      case 0x16: s->a = (this->*Op)(s->a, rd(ea_absy())); break;
      case 0x07: s->a = (this->*Op)(s->a, rd(ea_dpx_ind())); break;
      case 0x17: s->a = (this->*Op)(s->a, rd(ea_dp_ind_y())); break;
      case 0x08: s->a = (this->*Op)(s->a, fetch()); break;
      case 0x18: {  // dp, #imm
        uint8_t imm = fetch();
        uint16_t address = ea_dp();
        uint8_t r = (this->*Op)(rd(address), imm);
        if (Writes) wr(address, r);
        break;
      }
      case 0x09: {  // dp, dp
        uint8_t src = rd(ea_dp());
        uint16_t address = ea_dp();
        uint8_t r = (this->*Op)(rd(address), src);
        if (Writes) wr(address, r);
        break;
      }
      case 0x19: {  // (X), (Y)
        uint8_t src = rd(dp(s->y));
        uint16_t address = ea_ix();
        uint8_t r = (this->*Op)(rd(address), src);
        if (Writes) wr(address, r);
        break;
      }
    }
  }

  // OR1 / AND1 / EOR1 / MOV1 C operand: a 13-bit address and a 3-bit bit number; returns the bit.
  SPC_INLINE uint8_t mem_bit() {
    uint16_t word = fetch16();
    return (rd(word & 0x1FFF) >> (word >> 13)) & 1;
  }

  void addw(uint16_t operand, bool subtract) {
    uint16_t ya = (uint16_t)(s->y << 8 | s->a);
    uint32_t r;
    if (subtract) {
      r = (uint32_t)ya - operand;
      s->c = ya >= operand;
      s->h = (ya & 0xFFF) >= (operand & 0xFFF);
      s->v = (((ya ^ operand) & (ya ^ r)) >> 15) & 1;
    } else {
      r = (uint32_t)ya + operand;
      s->c = r > 0xFFFF;
      s->h = (ya & 0xFFF) + (operand & 0xFFF) > 0xFFF;
      s->v = ((~(ya ^ operand) & (ya ^ r)) >> 15) & 1;
    }
    s->a = (uint8_t)r;
    s->y = (uint8_t)(r >> 8);
    set_nz16((uint16_t)r);
  }

  void divide() {
    unsigned ya = (unsigned)s->y << 8 | s->a;
    unsigned x = s->x;
    s->h = (s->y & 15) >= (x & 15);
    s->v = s->y >= x;
    if (s->y < (x << 1)) {
      s->a = (uint8_t)(ya / x);
      s->y = (uint8_t)(ya % x);
    } else {
      // The hardware's shift-subtract divider gives these results once the quotient passes 511.
      s->a = (uint8_t)(255 - (ya - (x << 9)) / (256 - x));
      s->y = (uint8_t)(x + (ya - (x << 9)) % (256 - x));
    }
    set_nz(s->a);
  }

  SPC_INLINE void execute(uint8_t op) {
    switch (op) {
      // Column 0: branches and flag operations.
      case 0x00: break;
      case 0x10: branch(!s->n); break;
      case 0x20: s->p = 0; break;
      case 0x30: branch(s->n); break;
      case 0x40: s->p = 1; break;
      case 0x50: branch(!s->v); break;
      case 0x60: s->c = 0; break;
      case 0x70: branch(s->v); break;
      case 0x80: s->c = 1; break;
      case 0x90: branch(!s->c); break;
      case 0xA0: s->i = 1; break;
      case 0xB0: branch(s->c); break;
      case 0xC0: s->i = 0; break;
      case 0xD0: branch(!s->z); break;
      case 0xE0: s->v = 0; s->h = 0; break;
      case 0xF0: branch(s->z); break;

      // Column 1: TCALL n.
      case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
      case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1: {
        uint16_t vector = (uint16_t)(0xFFDE - 2 * (op >> 4));
        push_pc();
        s->pc = read_word(vector);
        break;
      }

      // Column 2: SET1 / CLR1 dp.bit.
      case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2: {
        uint16_t address = ea_dp();
        wr(address, (uint8_t)(rd(address) | 1 << (op >> 5)));
        break;
      }
      case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
        uint16_t address = ea_dp();
        wr(address, (uint8_t)(rd(address) & ~(1 << (op >> 5))));
        break;
      }

      // Column 3: BBS / BBC dp.bit, rel.
      case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3: {
        uint8_t value = rd(ea_dp());
        branch((value >> (op >> 5)) & 1);
        break;
      }
      case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3: {
        uint8_t value = rd(ea_dp());
        branch(!((value >> (op >> 5)) & 1));
        break;
      }

      // Columns 4-9, rows 0-B: OR, AND, EOR, CMP, ADC, SBC.
      case 0x04: case 0x14: case 0x05: case 0x15: case 0x06: case 0x16: case 0x07: case 0x17:
      case 0x08: case 0x18: case 0x09: case 0x19:
        alu_group<&SpcCore::op_or, true>(op);
        break;
      case 0x24: case 0x34: case 0x25: case 0x35: case 0x26: case 0x36: case 0x27: case 0x37:
      case 0x28: case 0x38: case 0x29: case 0x39:
        alu_group<&SpcCore::op_and, true>(op);
        break;
      case 0x44: case 0x54: case 0x45: case 0x55: case 0x46: case 0x56: case 0x47: case 0x57:
      case 0x48: case 0x58: case 0x49: case 0x59:
        alu_group<&SpcCore::op_eor, true>(op);
        break;
      case 0x64: case 0x74: case 0x65: case 0x75: case 0x66: case 0x76: case 0x67: case 0x77:
      case 0x68: case 0x78: case 0x69: case 0x79:
        alu_group<&SpcCore::op_cmp, false>(op);
        break;
      case 0x84: case 0x94: case 0x85: case 0x95: case 0x86: case 0x96: case 0x87: case 0x97:
      case 0x88: case 0x98: case 0x89: case 0x99:
        alu_group<&SpcCore::op_adc, true>(op);
        break;
      case 0xA4: case 0xB4: case 0xA5: case 0xB5: case 0xA6: case 0xB6: case 0xA7: case 0xB7:
      case 0xA8: case 0xB8: case 0xA9: case 0xB9:
        alu_group<&SpcCore::op_sbc, true>(op);
        break;

      // Rows C-F, columns 4-9: moves and compares with X and Y.
      case 0xC4: store(ea_dp(), s->a); break;
      case 0xD4: store(ea_dpx(), s->a); break;
      case 0xC5: store(ea_abs(), s->a); break;
      case 0xD5: store(ea_absx(), s->a); break;
      case 0xC6: store(ea_ix(), s->a); break;
      case 0xD6: store(ea_absy(), s->a); break;
      case 0xC7: store(ea_dpx_ind(), s->a); break;
      case 0xD7: store(ea_dp_ind_y(), s->a); break;
      case 0xE4: set_nz(s->a = rd(ea_dp())); break;
      case 0xF4: set_nz(s->a = rd(ea_dpx())); break;
      case 0xE5: set_nz(s->a = rd(ea_abs())); break;
      case 0xF5: set_nz(s->a = rd(ea_absx())); break;
      case 0xE6: set_nz(s->a = rd(ea_ix())); break;
      case 0xF6: set_nz(s->a = rd(ea_absy())); break;
      case 0xE7: set_nz(s->a = rd(ea_dpx_ind())); break;
      case 0xF7: set_nz(s->a = rd(ea_dp_ind_y())); break;
      case 0xC8: op_cmp(s->x, fetch()); break;
      case 0xD8: store(ea_dp(), s->x); break;
      case 0xE8: set_nz(s->a = fetch()); break;
      case 0xF8: set_nz(s->x = rd(ea_dp())); break;
      case 0xC9: store(ea_abs(), s->x); break;
      case 0xD9: store(ea_dpy(), s->x); break;
      case 0xE9: set_nz(s->x = rd(ea_abs())); break;
      case 0xF9: set_nz(s->x = rd(ea_dpy())); break;

      // Column A: one-bit operations and 16-bit words.
      case 0x0A: s->c |= mem_bit(); break;
      case 0x2A: s->c |= !mem_bit(); break;
      case 0x4A: s->c &= mem_bit(); break;
      case 0x6A: s->c &= !mem_bit(); break;
      case 0x8A: s->c ^= mem_bit(); break;
      case 0xAA: s->c = mem_bit(); break;
      case 0xCA: {  // MOV1 mem.bit, C: one read, then the write
        uint16_t word = fetch16();
        uint16_t address = word & 0x1FFF;
        unsigned bit = word >> 13;
        uint8_t value = rd(address);
        wr(address, (uint8_t)((value & ~(1u << bit)) | s->c << bit));
        break;
      }
      case 0xEA: {  // NOT1 mem.bit
        uint16_t word = fetch16();
        uint16_t address = word & 0x1FFF;
        wr(address, (uint8_t)(rd(address) ^ (1u << (word >> 13))));
        break;
      }
      case 0x1A: case 0x3A: {  // DECW / INCW dp: the low byte is written before the high one is read
        uint8_t offset = fetch();
        uint8_t low = rd(dp(offset));
        uint8_t new_low = (uint8_t)(low + (op == 0x3A ? 1 : -1));
        wr(dp(offset), new_low);
        uint16_t word = (uint16_t)((rd(dp(offset + 1)) << 8 | low) + (op == 0x3A ? 1 : -1));
        wr(dp(offset + 1), (uint8_t)(word >> 8));
        set_nz16(word);
        break;
      }
      case 0x5A: {  // CMPW YA, dp
        uint16_t operand = read_dp_word(fetch());
        uint16_t ya = (uint16_t)(s->y << 8 | s->a);
        s->c = ya >= operand;
        set_nz16((uint16_t)(ya - operand));
        break;
      }
      case 0x7A: addw(read_dp_word(fetch()), false); break;
      case 0x9A: addw(read_dp_word(fetch()), true); break;
      case 0xBA: {  // MOVW YA, dp
        uint16_t word = read_dp_word(fetch());
        s->a = (uint8_t)word;
        s->y = (uint8_t)(word >> 8);
        set_nz16(word);
        break;
      }
      case 0xDA: {  // MOVW dp, YA
        uint8_t offset = fetch();
        (void)rd(dp(offset));
        wr(dp(offset), s->a);
        wr(dp(offset + 1), s->y);
        break;
      }
      case 0xFA: {  // MOV dp, dp (no read of the destination)
        uint8_t value = rd(ea_dp());
        wr(ea_dp(), value);
        break;
      }

      // Column B: shifts, INC/DEC on memory, MOV with Y.
      case 0x0B: rmw<&SpcCore::op_asl>(ea_dp()); break;
      case 0x1B: rmw<&SpcCore::op_asl>(ea_dpx()); break;
      case 0x2B: rmw<&SpcCore::op_rol>(ea_dp()); break;
      case 0x3B: rmw<&SpcCore::op_rol>(ea_dpx()); break;
      case 0x4B: rmw<&SpcCore::op_lsr>(ea_dp()); break;
      case 0x5B: rmw<&SpcCore::op_lsr>(ea_dpx()); break;
      case 0x6B: rmw<&SpcCore::op_ror>(ea_dp()); break;
      case 0x7B: rmw<&SpcCore::op_ror>(ea_dpx()); break;
      case 0x8B: rmw<&SpcCore::op_dec>(ea_dp()); break;
      case 0x9B: rmw<&SpcCore::op_dec>(ea_dpx()); break;
      case 0xAB: rmw<&SpcCore::op_inc>(ea_dp()); break;
      case 0xBB: rmw<&SpcCore::op_inc>(ea_dpx()); break;
      case 0xCB: store(ea_dp(), s->y); break;
      case 0xDB: store(ea_dpx(), s->y); break;
      case 0xEB: set_nz(s->y = rd(ea_dp())); break;
      case 0xFB: set_nz(s->y = rd(ea_dpx())); break;

      // Column C: shifts on !abs and A, register INC/DEC, MOV with Y, MUL.
      case 0x0C: rmw<&SpcCore::op_asl>(ea_abs()); break;
      case 0x1C: s->a = op_asl(s->a); break;
      case 0x2C: rmw<&SpcCore::op_rol>(ea_abs()); break;
      case 0x3C: s->a = op_rol(s->a); break;
      case 0x4C: rmw<&SpcCore::op_lsr>(ea_abs()); break;
      case 0x5C: s->a = op_lsr(s->a); break;
      case 0x6C: rmw<&SpcCore::op_ror>(ea_abs()); break;
      case 0x7C: s->a = op_ror(s->a); break;
      case 0x8C: rmw<&SpcCore::op_dec>(ea_abs()); break;
      case 0x9C: s->a = op_dec(s->a); break;
      case 0xAC: rmw<&SpcCore::op_inc>(ea_abs()); break;
      case 0xBC: s->a = op_inc(s->a); break;
      case 0xCC: store(ea_abs(), s->y); break;
      case 0xDC: s->y = op_dec(s->y); break;
      case 0xEC: set_nz(s->y = rd(ea_abs())); break;
      case 0xFC: s->y = op_inc(s->y); break;

      // Column D: stack pushes and register transfers.
      case 0x0D: push(spc_get_psw(s)); break;
      case 0x1D: s->x = op_dec(s->x); break;
      case 0x2D: push(s->a); break;
      case 0x3D: s->x = op_inc(s->x); break;
      case 0x4D: push(s->x); break;
      case 0x5D: set_nz(s->x = s->a); break;
      case 0x6D: push(s->y); break;
      case 0x7D: set_nz(s->a = s->x); break;
      case 0x8D: set_nz(s->y = fetch()); break;
      case 0x9D: set_nz(s->x = s->sp); break;
      case 0xAD: op_cmp(s->y, fetch()); break;
      case 0xBD: s->sp = s->x; break;
      case 0xCD: set_nz(s->x = fetch()); break;
      case 0xDD: set_nz(s->a = s->y); break;
      case 0xED: s->c ^= 1; break;
      case 0xFD: set_nz(s->y = s->a); break;

      // Column E: test-and-set, compares with X/Y, pops, loops, DIV, DAS.
      case 0x0E: case 0x4E: {  // TSET1 / TCLR1 !abs: the chip reads the operand twice
        uint16_t address = ea_abs();
        uint8_t value = rd(address);
        (void)rd(address);
        set_nz((uint8_t)(s->a - value));
        wr(address, op == 0x0E ? (uint8_t)(value | s->a) : (uint8_t)(value & ~s->a));
        break;
      }
      case 0x1E: op_cmp(s->x, rd(ea_abs())); break;
      case 0x3E: op_cmp(s->x, rd(ea_dp())); break;
      case 0x5E: op_cmp(s->y, rd(ea_abs())); break;
      case 0x7E: op_cmp(s->y, rd(ea_dp())); break;
      case 0x2E: {  // CBNE dp, rel
        uint8_t value = rd(ea_dp());
        branch(s->a != value);
        break;
      }
      case 0xDE: {  // CBNE dp+X, rel
        uint8_t value = rd(ea_dpx());
        branch(s->a != value);
        break;
      }
      case 0x6E: {  // DBNZ dp, rel
        uint16_t address = ea_dp();
        uint8_t value = (uint8_t)(rd(address) - 1);
        wr(address, value);
        branch(value != 0);
        break;
      }
      case 0xFE: s->y--; branch(s->y != 0); break;
      case 0x8E: spc_set_psw(s, pop()); break;
      case 0xAE: s->a = pop(); break;
      case 0xCE: s->x = pop(); break;
      case 0xEE: s->y = pop(); break;
      case 0x9E: divide(); break;
      case 0xBE:  // DAS
        if (!s->c || s->a > 0x99) {
          s->a = (uint8_t)(s->a - 0x60);
          s->c = 0;
        }
        if (!s->h || (s->a & 15) > 9) s->a = (uint8_t)(s->a - 6);
        set_nz(s->a);
        break;

      // Column F: control flow and the odd ones out.
      case 0x0F:  // BRK
        push_pc();
        push(spc_get_psw(s));
        s->i = 0;
        s->b = 1;
        s->pc = read_word(0xFFDE);
        break;
      case 0x1F: s->pc = read_word(ea_absx()); break;  // JMP [!abs+X]
      case 0x2F: s->pc = (uint16_t)(s->pc + 1 + (int8_t)rd(s->pc)); break;
      case 0x3F: {  // CALL !abs
        uint16_t target = fetch16();
        push_pc();
        s->pc = target;
        break;
      }
      case 0x4F: {  // PCALL up
        uint8_t offset = fetch();
        push_pc();
        s->pc = (uint16_t)(0xFF00 | offset);
        break;
      }
      case 0x5F: s->pc = fetch16(); break;
      case 0x6F: pop_pc(); break;
      case 0x7F:
        spc_set_psw(s, pop());
        pop_pc();
        break;
      case 0x8F: {  // MOV dp, #imm
        uint8_t imm = fetch();
        store(ea_dp(), imm);
        break;
      }
      case 0x9F:
        s->a = (uint8_t)(s->a >> 4 | s->a << 4);
        set_nz(s->a);
        break;
      case 0xAF:  // MOV (X)+, A (no read of the destination)
        wr(dp(s->x), s->a);
        s->x++;
        break;
      case 0xBF:
        set_nz(s->a = rd(dp(s->x)));
        s->x++;
        break;
      case 0xCF: {  // MUL YA
        unsigned product = (unsigned)s->y * s->a;
        s->a = (uint8_t)product;
        s->y = (uint8_t)(product >> 8);
        set_nz(s->y);
        break;
      }
      case 0xDF:  // DAA
        if (s->c || s->a > 0x99) {
          s->a = (uint8_t)(s->a + 0x60);
          s->c = 1;
        }
        if (s->h || (s->a & 15) > 9) s->a = (uint8_t)(s->a + 6);
        set_nz(s->a);
        break;
      case 0xEF:
      case 0xFF: s->halted = 1; break;
    }
  }
};

template <typename Bus>
SPC_INLINE uint8_t spc_run_one(Spc700* spc, Bus& bus) {
  spc->cycles = 0;
  if (spc->halted) {
    bus.finish(0);
    return 1;
  }
  uint16_t opcode_pc = spc->pc;
  uint8_t opcode = bus.read(spc->pc++, 0);
  if (g_spc_trace_state != 0) spc_trace_record(opcode_pc, opcode);
  spc->cycles = kSpcCycles[opcode];
  SpcCore<Bus> core{spc, bus, kSpcAccessCycles[opcode], 1};
  core.execute(opcode);
  bus.finish(core.when[core.access - 1]);
  if (spc->halted && g_spc_trace_state > 0) spc_trace_halt(opcode_pc, opcode);
  return spc->cycles;
}

}  // namespace

Spc700* spc_create(Apu* apu) {
  Spc700* spc = static_cast<Spc700*>(std::calloc(1, sizeof(Spc700)));
  if (spc) spc->apu = apu;
  return spc;
}

void spc_destroy(Spc700* spc) { std::free(spc); }

void spc_reset(Spc700* spc) {
  Apu* apu = spc->apu;
  std::memset(spc, 0, sizeof *spc);
  spc->apu = apu;
  if (apu) {
    uint16_t low = apu_spc_read(apu, 0xFFFE);
    spc->pc = (uint16_t)(low | apu_spc_read(apu, 0xFFFF) << 8);
  }
}

void spc_run_cycles(Apu* apu, uint32_t cycles) {
  Spc700* spc = apu->spc;
  while (cycles != 0) {
    if (apu->spc_wait == 0) {
      if (spc->halted) {
        // A halted core starts nothing: each cycle is a one-cycle step with nothing clocked ahead.
        spc->cycles = 0;
        apu->clock_lead = 0;
        apu_clock_cycles(apu, cycles);
        return;
      }
      if (spc->pc == kIplWaitLoop) {
        const uint32_t passes = apu_ipl_wait_passes(apu, cycles);
        if (passes != 0) {
          apu_clock_cycles(apu, passes * kIplWaitPassCycles);
          cycles -= passes * kIplWaitPassCycles;
          if (cycles == 0) return;
        }
      }
      ApuBus bus{apu, 0, (uint8_t)((0u - apu->cycle_counter) & 31u)};
      apu->spc_wait = spc_run_one(spc, bus);
    }
    const uint32_t step = apu->spc_wait < cycles ? apu->spc_wait : cycles;
    apu->spc_wait = (uint8_t)(apu->spc_wait - step);
    const uint32_t lead = apu->clock_lead < step ? apu->clock_lead : step;
    apu->clock_lead = (uint8_t)(apu->clock_lead - lead);
    apu_clock_cycles(apu, step - lead);
    cycles -= step;
  }
}

uint8_t spc_step(Spc700* spc) {
  Apu* apu = spc->apu;
  ApuBus bus{apu, 0, (uint8_t)((0u - apu->cycle_counter) & 31u)};
  uint8_t cycles = spc_run_one(spc, bus);
  apu_settle_timers(apu);
  return cycles;
}

uint8_t spc_step_flat_ram(Spc700* spc, uint8_t* ram) {
  FlatRamBus bus{ram, nullptr, 0, 0};
  return spc_run_one(spc, bus);
}

uint8_t spc_step_flat_ram_traced(Spc700* spc, uint8_t* ram, SpcBusAccess* log, uint32_t capacity, uint32_t* count) {
  FlatRamBus bus{ram, log, capacity, 0};
  uint8_t cycles = spc_run_one(spc, bus);
  *count = bus.count;
  return cycles;
}
