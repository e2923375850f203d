# The built program's Mods screen in a real window under Xvfb (TW_MODS_SHOTS=<folder> keeps the
# screenshots for a look). Only a build that names its expected ROM has mods; the test ROM must be
# that ROM for PLAY to start it (TW_EXPECTED_ROM_SHA256/CRC32 of fixtures/minimal_lorom.sfc).
tw_add_test(launcher_mods_window_tests LABEL launcher
  SOURCES shell/mods_window_test.cpp)
add_dependencies(launcher_mods_window_tests tw_fixtures thornwake tw_launcher_fonts)
find_program(TW_LAUNCHER_PYTHON3 python3 HINTS /usr/bin)
target_compile_definitions(launcher_mods_window_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>"
  TW_PYTHON3="${TW_LAUNCHER_PYTHON3}" TW_EXPECTED_ROM_SHA256="${TW_EXPECTED_ROM_SHA256}" TW_MODS_ORACLE_DIR="${CMAKE_SOURCE_DIR}/tests/mods/oracle")
