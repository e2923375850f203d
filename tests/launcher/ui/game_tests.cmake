# The game page, the disc cover gallery and the audio page's MSU-1 folder row, headless.
tw_add_test(launcher_game_page_tests LABEL launcher
  SOURCES ui/game_page_test.cpp ui/cover_gallery_test.cpp ui/media_folders_test.cpp
  LIBS tw_launcher_ui)

# The built program under Xvfb: "Copy details" reaches the desktop clipboard, read by another client.
tw_add_test(launcher_game_page_program_tests LABEL launcher
  SOURCES shell/game_page_program_test.cpp
  LIBS tw_launcher_ui)
add_dependencies(launcher_game_page_program_tests tw_fixtures thornwake tw_launcher_fonts)
target_compile_definitions(launcher_game_page_program_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>")
