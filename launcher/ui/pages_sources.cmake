# The page table, the settings frame, the display and audio pages and the shader picker.
target_sources(tw_launcher_ui PRIVATE ui/settings_pages.cpp ui/display_pages.cpp ui/shader_picker.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/controller_sources.cmake)  # controller pages and binding tables
include(${CMAKE_CURRENT_LIST_DIR}/game_sources.cmake)  # game page and cover gallery
include(${CMAKE_CURRENT_LIST_DIR}/hkpages_sources.cmake)  # hotkeys, input, assist, save media and solar pages
