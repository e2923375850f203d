# The lobby room and match start, automatch, the lobby settings and mods dialogs, seats and chat in a
# headless ImGui context over the scriptable netplay fake.
tw_add_test(launcher_lobby_tests LABEL launcher
  SOURCES ui/lobby_room_test.cpp ui/lobby_automatch_test.cpp ui/lobby_seats_test.cpp ui/lobby_settings_test.cpp support/fake_netplay_service.cpp
  LIBS tw_launcher_ui)

# The whole program under Xvfb with the netplay fake put into its launcher descriptor: online, host
# a lobby, a second member joins, PLAY hands the settled match to the host.
add_executable(tw_netplay_program_child shell/netplay_program_child.cpp support/fake_netplay_service.cpp)
target_link_libraries(tw_netplay_program_child PRIVATE tw_launcher_host)
tw_add_test(launcher_netplay_program_tests LABEL launcher
  SOURCES shell/netplay_program_test.cpp)
add_dependencies(launcher_netplay_program_tests tw_fixtures thornwake tw_launcher_fonts tw_netplay_program_child)
target_compile_definitions(launcher_netplay_program_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>"
                           TW_NETPLAY_CHILD_PATH="$<TARGET_FILE:tw_netplay_program_child>")
