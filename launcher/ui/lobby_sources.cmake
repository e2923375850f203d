# The lobby room and match start, automatch, the lobby settings and mods dialogs, seats and chat.
target_sources(tw_launcher_ui PRIVATE ui/lobby_room.cpp ui/lobby_automatch.cpp ui/lobby_settings.cpp
               ui/lobby_seats.cpp ui/lobby_mods.cpp)
