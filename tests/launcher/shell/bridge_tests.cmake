# The run window's host bridge: config.ini keys, the window-size file, the netplay hand-off with the
# fake service.
tw_add_test(launcher_bridge_tests LABEL launcher
  SOURCES shell/settings_bridge_test.cpp shell/netplay_handoff_test.cpp support/fake_netplay_service.cpp
          shell/bridge_host_keys_test.cpp
  LIBS tw_launcher_ui tw_host_config)
target_compile_definitions(launcher_bridge_tests PRIVATE TW_BRIDGE_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/shell/golden")

# qel_run_window itself: hand-offs without a window, and real windows on SDL's offscreen driver.
tw_add_test(launcher_run_window_tests LABEL launcher
  SOURCES shell/run_window_test.cpp support/fake_netplay_service.cpp
  LIBS tw_launcher_ui)

# The built program with its launcher window under Xvfb: PLAY starts the game, quit ends it.
tw_add_test(launcher_program_tests LABEL launcher
  SOURCES shell/launcher_program_test.cpp)
add_dependencies(launcher_program_tests tw_fixtures thornwake tw_launcher_fonts)
target_compile_definitions(launcher_program_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>")

# Every file the launcher reads or writes with a FIFO, a device link, a folder, an unreadable or an
# oversized file in its place, each cell in a child process under a time limit.
tw_add_test(launcher_outside_files_tests LABEL launcher
  SOURCES shell/outside_files_test.cpp support/fake_netplay_service.cpp
  LIBS tw_launcher_ui)

# The settings readers (launcher-window.ini, moderation.ini, the network settings file, the config.ini
# import) on any bytes (sanitizer builds).
tw_add_fuzzer(fuzz_launcher_settings_files SOURCES shell/settings_files_fuzzer.cpp LIBS tw_launcher_ui
  SEEDS shell/settings_file_seeds)
