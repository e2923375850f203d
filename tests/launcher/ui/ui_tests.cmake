# Theme table, widgets, main window and PLAY in a headless ImGui context; the preparation worker.
tw_add_test(launcher_ui_tests LABEL launcher
  SOURCES shell/theme_test.cpp ui/widgets_test.cpp ui/main_window_test.cpp
  LIBS tw_launcher_ui)
