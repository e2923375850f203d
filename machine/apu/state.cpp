// The APU's save-state sections. A loaded state is outside input: every value that indexes a table
// or drives a mask is brought back into range after it is read.
#include <bit>

#include "machine/apu/apu_internal.h"
#include "services/state_stream.h"

// A little-endian host is required because dsp_serialize moves the S-DSP block as raw bytes. On
// any other host, the multi-byte fields inside the block would be read back with their bytes
// reversed.
static_assert(std::endian::native == std::endian::little, "the S-DSP block is transferred as laid out in memory");

namespace {

// Brings one voice back into range: pitch to 14 bits, the two small mode fields to 0-3, and
// envelope and direct level to at most 2047 (3000 becomes 2047). An envelope state that is not
// attack, decay or sustain is forced to release, so an unknown byte cannot select a missing phase.
void sanitize_voice(DspVoice* voice) {
  voice->pitch &= 0x3FFF;
  voice->block_flags &= 3;
  voice->gain_mode &= 3;
  if (voice->envelope > 2047) voice->envelope = 2047;
  if (voice->direct_level > 2047) voice->direct_level = 2047;
  uint8_t state = voice->envelope_state;
  if (state != kDspEnvAttack && state != kDspEnvDecay && state != kDspEnvSustain) {
    voice->envelope_state = kDspEnvRelease;
  }
}

void sanitize_dsp(Dsp* dsp) {
  for (DspVoice& voice : dsp->voices) sanitize_voice(&voice);
  dsp->key_toggle &= 1;
  // Shifting left one and then arithmetically right one copies bit 14 into bit 15, which keeps
  // noise within -16384..16383. For example, 0x4000 becomes 0x8000 (-32768), then -16384.
  dsp->noise = (int16_t)((int16_t)(uint16_t)((uint16_t)dsp->noise << 1) >> 1);
  dsp->fir_position &= 7;
  // A zero read from the stream is raised to 1, the smallest value these two counters are kept at.
  if (dsp->echo_length == 0) dsp->echo_length = 1;
  if (dsp->echo_frames_remaining == 0) dsp->echo_frames_remaining = 1;
  // A gap between the ring counters larger than kDspRingFrames cannot describe buffered frames, so
  // the ring is emptied.
  if (dsp->ring_write - dsp->ring_read > kDspRingFrames) dsp->ring_read = dsp->ring_write;
}

}  // namespace

void dsp_serialize(Dsp* dsp, StateStream* stream) {
  state_transfer(stream, dsp->registers, kDspStateSize);
  // Sanitizing runs only when bytes were actually read into the S-DSP. A save or a size-only pass
  // leaves the live values untouched.
  if (state_stream_loading(stream) && state_stream_moves_bytes(stream)) sanitize_dsp(dsp);
}

void spc_serialize(Spc700* spc, StateStream* stream) {
  state_transfer_u8(stream, &spc->a);
  state_transfer_u8(stream, &spc->x);
  state_transfer_u8(stream, &spc->y);
  state_transfer_u8(stream, &spc->sp);
  state_transfer_u16(stream, &spc->pc);
  // The flags are transferred in this fixed order. Each loaded byte is forced to 0 or 1 because
  // spc_get_psw shifts the bytes together without masking. A stored C of 2 would otherwise also
  // set bit 1, the Z position.
  uint8_t* flags[] = {&spc->c, &spc->z, &spc->v, &spc->n, &spc->i, &spc->h, &spc->p, &spc->b, &spc->halted};
  for (uint8_t* flag : flags) {
    state_transfer_u8(stream, flag);
    if (state_stream_loading(stream) && state_stream_moves_bytes(stream)) *flag = *flag != 0;
  }
}

void apu_serialize(Apu* apu, StateStream* stream) {
  state_transfer(stream, apu->aram, sizeof apu->aram);
  state_transfer_u8(stream, &apu->boot_rom_enabled);
  state_transfer_u8(stream, &apu->dsp_address);
  state_transfer(stream, apu->reserved0, sizeof apu->reserved0);
  state_transfer_u32(stream, &apu->cycle_counter);
  state_transfer(stream, apu->cpu_to_apu_ports, sizeof apu->cpu_to_apu_ports);
  state_transfer(stream, apu->ram_registers, sizeof apu->ram_registers);
  state_transfer(stream, apu->apu_to_cpu_ports, sizeof apu->apu_to_cpu_ports);
  for (ApuTimer& timer : apu->timers) {
    state_transfer_u8(stream, &timer.divider);
    state_transfer_u8(stream, &timer.counter);
    state_transfer_u8(stream, &timer.target);
    state_transfer_u8(stream, &timer.output);
    state_transfer_u8(stream, &timer.enabled);
  }
  state_transfer_u8(stream, &apu->spc_wait);
  state_transfer_u8(stream, &apu->clock_lead);
  state_transfer(stream, apu->reserved1, sizeof apu->reserved1);
  // The fixes below apply only after a real load. ports_unread is not part of the state, so all
  // four port bits (15) are marked unread.
  if (state_stream_loading(stream) && state_stream_moves_bytes(stream)) {
    if (apu->clock_lead > apu->spc_wait) apu->clock_lead = apu->spc_wait;
    apu->ports_unread = 15;
    apu->boot_rom_enabled = apu->boot_rom_enabled != 0;
    for (ApuTimer& timer : apu->timers) {
      // Timer outputs are kept to 4 bits and enabled flags to 0 or 1.
      timer.output &= 15;
      timer.enabled = timer.enabled != 0;
    }
  }
  // The S-DSP and SPC700 sections follow the APU fields in this order, which is part of the stream
  // layout.
  dsp_serialize(apu->dsp, stream);
  spc_serialize(apu->spc, stream);
}
