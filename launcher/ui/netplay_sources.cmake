# Netplay support (port probe, network settings, moderation list, error texts), the lobby list,
# the netplay dialogs, the NETPLAY and SIGN IN screens and the player-name dialog.
target_sources(tw_launcher_ui PRIVATE ui/netplay_support.cpp ui/netplay_lobby_list.cpp ui/netplay_dialogs.cpp
               ui/netplay_mode.cpp)
