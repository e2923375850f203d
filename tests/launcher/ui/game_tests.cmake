# The game page and the disc cover gallery in a headless ImGui context.
tw_add_test(launcher_game_page_tests LABEL launcher
  SOURCES ui/game_page_test.cpp ui/cover_gallery_test.cpp
  LIBS tw_launcher_ui)
