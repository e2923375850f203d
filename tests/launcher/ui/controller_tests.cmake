# The controller summary and configuration pages, binding tables and Auto Map All, headless.
tw_add_test(launcher_controller_pages_tests LABEL launcher
  SOURCES ui/controller_pages_test.cpp support/fake_netplay_service.cpp
  LIBS tw_launcher_ui)

# The built program's controller screen under Xvfb with a virtual gamepad: Auto Map All and Escape.
tw_add_test(launcher_controller_program_tests LABEL launcher
  SOURCES shell/controller_program_test.cpp)
add_dependencies(launcher_controller_program_tests tw_fixtures thornwake tw_launcher_fonts)
target_compile_definitions(launcher_controller_program_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>")
