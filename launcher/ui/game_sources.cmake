# The game page and the disc cover gallery.
target_sources(tw_launcher_ui PRIVATE ui/game_page.cpp ui/cover_gallery.cpp)
