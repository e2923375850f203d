# Theme table, widgets, main window and PLAY in a headless ImGui context; the preparation worker.
tw_add_test(launcher_ui_tests LABEL launcher
  SOURCES shell/theme_test.cpp ui/widgets_test.cpp ui/main_window_test.cpp
  LIBS tw_launcher_ui)

# PLAY and the preparation worker thread on its own, so that a TW_TSAN build can run just these.
tw_add_test(launcher_prepare_worker_tests LABEL launcher
  SOURCES shell/prepare_worker_test.cpp
  LIBS tw_launcher_ui)

# The file picker: the built-in browser headless, and the runner over SDL's dialog drivers with a
# stub dialog program.
tw_add_test(launcher_file_picker_tests LABEL launcher
  SOURCES ui/file_picker_test.cpp ui/file_picker_native_test.cpp
  LIBS tw_launcher_ui)

# The page table, the settings frame and the display and audio pages, with this build's descriptor.
tw_add_test(launcher_pages_tests LABEL launcher
  SOURCES ui/settings_pages_test.cpp
  LIBS tw_launcher_host)
include(${CMAKE_CURRENT_LIST_DIR}/controller_tests.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_tests.cmake)  # game page and cover gallery
include(${CMAKE_CURRENT_LIST_DIR}/hkpages_tests.cmake)
