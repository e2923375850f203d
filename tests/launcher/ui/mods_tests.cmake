# The Mods screen, its option editors and file selection, quick mods and the ROM patch section in a
# headless ImGui context, over a fake provider table.
tw_add_test(launcher_mods_tests LABEL launcher
  SOURCES ui/mods_page_test.cpp ui/mods_options_test.cpp ui/mods_quick_test.cpp
  LIBS tw_launcher_ui)

# The same screen over the mods system's own provider on a temporary mods root; the packages are
# made with python3's zipfile.
tw_add_test(launcher_mods_provider_tests LABEL launcher
  SOURCES ui/mods_real_provider_test.cpp
  LIBS tw_launcher_ui tw_mods)
find_program(TW_LAUNCHER_PYTHON3 python3 HINTS /usr/bin)
target_compile_definitions(launcher_mods_provider_tests PRIVATE TW_PYTHON3="${TW_LAUNCHER_PYTHON3}"
  TW_MODS_ORACLE_DIR="${CMAKE_SOURCE_DIR}/tests/mods/oracle")
