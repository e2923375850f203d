# The hotkeys, input and assist pages; memory cards, the save section, Transfer Pak cards and the
# solar page, each in a headless ImGui context.
tw_add_test(launcher_hkpages_tests LABEL launcher
  SOURCES ui/hotkey_pages_test.cpp ui/save_pages_test.cpp
  LIBS tw_launcher_ui)

# The battery-save section's Import (through the built-in browser) and Clear in a real window.
tw_add_test(launcher_save_window_tests LABEL launcher
  SOURCES shell/save_window_test.cpp
  LIBS tw_launcher_ui)
