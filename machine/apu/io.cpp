// The SPC700's registers at $F0-$FF and its public bus calls.
#include "machine/apu/apu_internal.h"
#include "machine/apu/apu_seams.h"

uint8_t apu_io_read(Apu* apu, uint16_t address) {
  switch (address & 0x0F) {
    case 0x2: return apu->dsp_address;
    // The DSP index is masked to seven bits on read, so addresses $80-$FF read back registers
    // $00-$7F, while writes to them are dropped.
    case 0x3: return dsp_read_reg(apu->dsp, apu->dsp_address & 0x7F);
    case 0x4: case 0x5: case 0x6: case 0x7: {
      uint8_t port = address & 3;
      uint8_t value = apu->cpu_to_apu_ports[port];
      // Reading a port clears that port's bit in ports_unread, for example port 2 clears mask
      // 0x04.
      apu->ports_unread &= (uint8_t)~(1 << port);
      if (g_apu_audio_diag.on_spc_port_read) g_apu_audio_diag.on_spc_port_read(port, value);
      return value;
    }
    case 0x8: case 0x9: return apu->ram_registers[address & 1];
    case 0xD: case 0xE: case 0xF: {
      // Timers are settled first so the count read includes all elapsed time, and the read resets
      // output to zero.
      apu_settle_timers(apu);
      ApuTimer* timer = &apu->timers[(address & 0x0F) - 0xD];
      uint8_t value = timer->output;
      timer->output = 0;
      return value;
    }
    default: return 0;  // $F0, $F1, $FA-$FC read as 0
  }
}

void apu_io_write(Apu* apu, uint16_t address, uint8_t value) {
  // Only the low four bits pick the register, so any address whose low nibble matches reaches the
  // same case.
  switch (address & 0x0F) {
    case 0x1:
      apu_settle_timers(apu);
      for (int t = 0; t < 3; ++t) {
        uint8_t enable = (value >> t) & 1;
        // Only a disabled-to-enabled change restarts a timer from zero; rewriting the bit of a
        // running timer leaves its count alone.
        if (enable && !apu->timers[t].enabled) {
          apu->timers[t].counter = 0;
          apu->timers[t].output = 0;
        }
        apu->timers[t].enabled = enable;
      }
      if (value & 0x10) apu->cpu_to_apu_ports[0] = apu->cpu_to_apu_ports[1] = 0;
      if (value & 0x20) apu->cpu_to_apu_ports[2] = apu->cpu_to_apu_ports[3] = 0;
      // Bit 4 clears ports 0-1 and sets their unread bits (3), bit 5 clears ports 2-3 and sets
      // bits 2-3 (12).
      apu->ports_unread |= (uint8_t)((value & 0x10 ? 3 : 0) | (value & 0x20 ? 12 : 0));
      apu->boot_rom_enabled = value >> 7;
      break;
    case 0x2: apu->dsp_address = value; break;
    case 0x3:
      if (apu->dsp_address < 0x80) dsp_write_reg(apu->dsp, apu->dsp_address, value);
      break;
    case 0x4: case 0x5: case 0x6: case 0x7: {
      uint8_t port = address & 3;
      apu->apu_to_cpu_ports[port] = value;
      if (g_apu_audio_diag.on_spc_port_write) g_apu_audio_diag.on_spc_port_write(port, value);
      break;
    }
    case 0x8: case 0x9: apu->ram_registers[address & 1] = value; break;
    case 0xA: case 0xB: case 0xC:
      // Settling before the new target is stored makes time already elapsed count against the old
      // target.
      apu_settle_timers(apu);
      apu->timers[(address & 0x0F) - 0xA].target = value;
      break;
    default: break;  // $F0 and $FD-$FF: only the ARAM byte
  }
}

// Public SPC reads and writes go through the full bus, not straight to these registers.
uint8_t apu_spc_read(Apu* apu, uint16_t address) { return apu_bus_read(apu, address); }

void apu_spc_write(Apu* apu, uint16_t address, uint8_t value) { apu_bus_write(apu, address, value); }
