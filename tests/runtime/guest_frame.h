// A plain guest frame for runtime tests: from the reset vector on the first frame, the NMI handler
// on later frames while NMI is enabled, scheduler runs against the frame deadline, timer IRQs, and
// idle time up to the next event. Not the frame driver (runtime/bridge, which these tests do not
// link); unlike it, this one also takes the emulation-mode NMI and IRQ vectors.
#pragma once

#include <cstdint>

namespace runtime_test {

struct GuestFrameState {
  uint32_t resume_pc;  // 0: the next frame starts at the reset vector
  bool wai;
};

void run_guest_frame(GuestFrameState* state);

}  // namespace runtime_test
