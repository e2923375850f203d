# Netplay support, the lobby list, the netplay dialogs and the mode, sign-in and player-name pages,
# headless against the fake service.
tw_add_test(launcher_netplay_tests LABEL launcher
  SOURCES ui/netplay_support_test.cpp ui/netplay_lobby_list_test.cpp ui/netplay_dialogs_test.cpp
          ui/netplay_mode_test.cpp
          support/fake_netplay_service.cpp
  LIBS tw_launcher_ui)

# The lobby list and Host Lobby in a real window on SDL's offscreen driver, with screenshots.
tw_add_test(launcher_netplay_window_tests LABEL launcher
  SOURCES shell/netplay_window_test.cpp support/fake_netplay_service.cpp
  LIBS tw_launcher_ui)
