# Colour emoji: scanner, registry, flag sheet and rasteriser, and emoji text in a real window.
tw_add_test(launcher_emoji_tests LABEL launcher
  SOURCES shell/emoji_test.cpp
  LIBS tw_launcher_ui)
add_dependencies(launcher_emoji_tests tw_fixtures tw_launcher_test_fonts)
