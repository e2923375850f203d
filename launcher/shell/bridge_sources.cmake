# The run window and its host bridge: config.ini keys, the window-size file, the netplay hand-off.
target_sources(tw_launcher_ui PRIVATE shell/run_window.cpp shell/settings_bridge.cpp shell/netplay_handoff.cpp)
