# The hotkeys, input and assist pages; memory cards, the save section, Transfer Pak cards and the solar page.
target_sources(tw_launcher_ui PRIVATE ui/hotkey_pages.cpp ui/save_pages.cpp)
