# The Mods screen, its option editors and file selection, quick mods and the ROM patch section in a
# headless ImGui context, over a fake provider table.
tw_add_test(launcher_mods_tests LABEL launcher
  SOURCES ui/mods_page_test.cpp ui/mods_options_test.cpp ui/mods_quick_test.cpp
  LIBS tw_launcher_ui)
