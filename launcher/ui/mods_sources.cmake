# The Mods screen, its option editors and file selection, quick mods, the ROM patch section and the
# install icon.
target_sources(tw_launcher_ui PRIVATE ui/mods_page.cpp ui/mods_options.cpp ui/mods_quick.cpp)
