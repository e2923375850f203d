# Round trips through the built program under Xvfb: bindings captured in the launcher window reach
# the game, and the display page's choices reach config.ini and the game's next run; a new player's
# first start plays with the keyboard and shows the launcher's title as written.
tw_add_test(launcher_roundtrip_tests LABEL launcher
  SOURCES shell/roundtrip_program_test.cpp shell/first_play_program_test.cpp)
add_dependencies(launcher_roundtrip_tests tw_fixtures thornwake tw_launcher_fonts)
target_compile_definitions(launcher_roundtrip_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>")
# The game's program with the in-game launcher on and the real launcher window.
add_executable(tw_ingame_window_child shell/ingame_window_child.cpp)
target_link_libraries(tw_ingame_window_child PRIVATE tw_launcher_host)
add_dependencies(launcher_roundtrip_tests tw_ingame_window_child)
target_compile_definitions(launcher_roundtrip_tests PRIVATE TW_INGAME_CHILD_PATH="$<TARGET_FILE:tw_ingame_window_child>")
