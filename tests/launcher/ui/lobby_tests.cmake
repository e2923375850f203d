# The lobby room and match start, automatch, the lobby settings and mods dialogs, seats and chat in a
# headless ImGui context over the scriptable netplay fake.
tw_add_test(launcher_lobby_tests LABEL launcher
  SOURCES ui/lobby_room_test.cpp ui/lobby_automatch_test.cpp ui/lobby_seats_test.cpp ui/lobby_settings_test.cpp support/fake_netplay_service.cpp
  LIBS tw_launcher_ui)
