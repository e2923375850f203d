# tw_check_rom_identity(<sha256> <crc32>): stops with FATAL_ERROR unless both are empty, or the
# SHA-256 is 64 and the CRC-32 8 hexadecimal digits. A malformed value must never reach the build,
# where it would switch ROM verification off.
function(tw_check_hex_digits label value length)
  string(LENGTH "${value}" actual)
  if(NOT value STREQUAL "" AND (NOT actual EQUAL length OR NOT value MATCHES "^[0-9a-fA-F]+$"))
    message(FATAL_ERROR "${label}='${value}' is not ${length} hexadecimal digits")
  endif()
endfunction()

function(tw_check_rom_identity sha256 crc32)
  tw_check_hex_digits(TW_EXPECTED_ROM_SHA256 "${sha256}" 64)
  tw_check_hex_digits(TW_EXPECTED_ROM_CRC32 "${crc32}" 8)
  if((sha256 STREQUAL "") AND NOT (crc32 STREQUAL ""))
    message(FATAL_ERROR "TW_EXPECTED_ROM_CRC32 is set without TW_EXPECTED_ROM_SHA256; give both or neither")
  endif()
  if(NOT (sha256 STREQUAL "") AND (crc32 STREQUAL ""))
    message(FATAL_ERROR "TW_EXPECTED_ROM_SHA256 is set without TW_EXPECTED_ROM_CRC32; give both or neither")
  endif()
endfunction()

# Script mode for the tests: cmake -DSHA256=... -DCRC32=... -P GameIdentity.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tw_check_rom_identity("${SHA256}" "${CRC32}")
endif()
