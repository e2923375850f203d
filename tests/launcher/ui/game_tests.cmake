# The game page, the disc cover gallery and the audio page's MSU-1 folder row, headless.
tw_add_test(launcher_game_page_tests LABEL launcher
  SOURCES ui/game_page_test.cpp ui/cover_gallery_test.cpp ui/media_folders_test.cpp
  LIBS tw_launcher_ui)
