# The launcher platform layer and the frame loop; the window tests open real GL windows through
# SDL's offscreen driver (skipped without one, failed so under CI=true). The platform tests also run
# as one process: the script and the gamepads are process-wide.
tw_add_test(launcher_platform_tests LABEL launcher WHOLE
  SOURCES shell/platform_test.cpp
  LIBS tw_launcher_ui)
tw_add_test(launcher_frame_loop_tests LABEL launcher
  SOURCES shell/frame_loop_test.cpp
  LIBS tw_launcher_ui)
add_dependencies(launcher_frame_loop_tests tw_fixtures)
# The frame loop loads its fonts from beside the executable, as the program does.
tw_launcher_fonts(tw_launcher_test_fonts "${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(launcher_frame_loop_tests tw_launcher_test_fonts)
