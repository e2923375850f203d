# The controller summary and configuration pages, binding tables and Auto Map All, headless.
tw_add_test(launcher_controller_pages_tests LABEL launcher
  SOURCES ui/controller_pages_test.cpp
  LIBS tw_launcher_ui)
