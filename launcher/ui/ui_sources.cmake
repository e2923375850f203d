# Theme table, widgets, main window and footer, PLAY with its preparation worker.
target_sources(tw_launcher_ui PRIVATE shell/theme.cpp shell/prepare_worker.cpp ui/widgets.cpp ui/setting_row.cpp
               ui/main_window.cpp)
# The file picker: desktop dialogs through SDL, the built-in browser and the picker completions.
target_sources(tw_launcher_ui PRIVATE shell/native_picker.cpp ui/file_picker.cpp)
