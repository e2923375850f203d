# The built program's file dialogs under Xvfb with a stub dialog program: the no-launcher ROM
# dialog and the picker self-test.
tw_add_test(launcher_picker_program_tests LABEL launcher
  SOURCES shell/file_picker_program_test.cpp)
add_dependencies(launcher_picker_program_tests tw_fixtures thornwake tw_launcher_fonts)
target_compile_definitions(launcher_picker_program_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>")

# The built-in browser in a real launcher window on SDL's offscreen driver.
tw_add_test(launcher_picker_window_tests LABEL launcher
  SOURCES shell/file_picker_window_test.cpp
  LIBS tw_launcher_ui)
add_dependencies(launcher_picker_window_tests tw_fixtures)

# The setup wizard's pickers in a real launcher window on SDL's offscreen driver.
tw_add_test(launcher_wizard_window_tests LABEL launcher
  SOURCES shell/setup_wizard_window_test.cpp
  LIBS tw_launcher_ui)
