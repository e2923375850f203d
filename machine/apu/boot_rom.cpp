// The console's 64-byte IPL boot program at $FFC0-$FFFF. It clears $01-$EF, sets SP to $EF, shows
// $AA/$BB on ports 0/1 and waits for the CPU's $CC on port 0. Each block then starts from ports
// 2/3 (destination address) and port 1 (non-zero: bytes follow; zero: jump to the address): the
// SPC700 echoes port 0, takes every byte from port 1 when port 0 carries its index (low 8 bits,
// echoed back), and a port-0 value ahead of the index ends the block.
#include "machine/apu/apu.h"

const uint8_t kApuBootRom[64] = {
    0xCD, 0xEF,        // $FFC0 mov x, #$EF
    0xBD,              // $FFC2 mov sp, x
    0xE8, 0x00,        // $FFC3 mov a, #$00
    0xC6,              // $FFC5 mov (x), a
    0x1D,              // $FFC6 dec x
    0xD0, 0xFC,        // $FFC7 bne $FFC5
    0x8F, 0xAA, 0xF4,  // $FFC9 mov $F4, #$AA
    0x8F, 0xBB, 0xF5,  // $FFCC mov $F5, #$BB
    0x78, 0xCC, 0xF4,  // $FFCF cmp $F4, #$CC
    0xD0, 0xFB,        // $FFD2 bne $FFCF
    0x2F, 0x19,        // $FFD4 bra $FFEF
    0xEB, 0xF4,        // $FFD6 mov y, $F4       ; wait for index 0
    0xD0, 0xFC,        // $FFD8 bne $FFD6
    0x7E, 0xF4,        // $FFDA cmp y, $F4       ; next byte's index?
    0xD0, 0x0B,        // $FFDC bne $FFE9
    0xE4, 0xF5,        // $FFDE mov a, $F5
    0xCB, 0xF4,        // $FFE0 mov $F4, y       ; acknowledge
    0xD7, 0x00,        // $FFE2 mov [$00]+y, a
    0xFC,              // $FFE4 inc y
    0xD0, 0xF3,        // $FFE5 bne $FFDA
    0xAB, 0x01,        // $FFE7 inc $01          ; next page
    0x10, 0xEF,        // $FFE9 bpl $FFDA        ; port 0 behind: keep waiting
    0x7E, 0xF4,        // $FFEB cmp y, $F4
    0x10, 0xEB,        // $FFED bpl $FFDA
    0xBA, 0xF6,        // $FFEF movw ya, $F6     ; block address
    0xDA, 0x00,        // $FFF1 movw $00, ya
    0xBA, 0xF4,        // $FFF3 movw ya, $F4
    0xC4, 0xF4,        // $FFF5 mov $F4, a       ; acknowledge the command
    0xDD,              // $FFF7 mov a, y
    0x5D,              // $FFF8 mov x, a
    0xD0, 0xDB,        // $FFF9 bne $FFD6        ; port 1 non-zero: transfer
    0x1F, 0x00, 0x00,  // $FFFB jmp [$0000+x]    ; else run it
    0xC0, 0xFF,        // $FFFE reset vector
};
