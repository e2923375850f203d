// Feeds arbitrary [KeyMap] and [GamepadMap] values to the list parsers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input/key_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Longer values could only reach the documented fatal table limit.
  if (size < 1 || size > 1500) return 0;
  const KeyCommandRow& row = kKeyCommandRows[data[0] % kKeyCommandRowCount];
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.c_str();  // up to the first NUL, as a config line would be
  KeyMapClear();
  PadMapClear();
  KeyMapApplyLine(row.name, value.c_str());
  PadMapApplyLine(row.name, value.c_str());
  KeyMapApplyDefaults();
  ApplyDefaultPadBindings();
  for (uint32_t key : {0x0Du, 0x40000044u, uint32_t('a')}) HandleCommand(FindKeyCommand(key, 0), 0);
  FindPadCommand(data[0] % kPadChainCount, int32_t(size));
  return 0;
}
