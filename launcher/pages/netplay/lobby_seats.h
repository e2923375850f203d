// The PLAYERS panel of the lobby room: the seats and spectator tables with drag-and-drop moves,
// seat swaps, kicks and the PlayStation memory-card choice; and the chat panel the room and the
// lobby list's server chat share. Every change is a request to the netplay service; nothing here
// moves a seat by itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/model/netplay_service.h"
#include "launcher/shell/theme.h"
#include "launcher/pages/netplay/lobby_view.h"

struct LauncherModel;
struct ChatEdit;

// One chat line as the service fills it into a zeroed record.
struct NetplayChatLine {
  char name[64];
  char message_id[40];
  char account_id[40];
  char text[256];
  int32_t mine;
  int32_t system;  // a line of the room itself
  int32_t serial;  // changes whenever a new line arrives
};

// Where a chat panel reads and sends its lines.
struct ChatSource {
  void* handle;
  int32_t (*send)(void* handle, const char* text);
  int32_t (*count)(void* handle);
  int32_t (*line)(void* handle, int32_t index, NetplayChatLine* line);
};

// What one seats table draws.
struct SeatTable {
  const LobbyMember* members;
  const uint8_t* taken;
  int32_t rows;
  int32_t first_slot;
  bool spectator;
  const char* prefix;  // "P" or "S"
};

void qel_lobby_seats_panel(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                           const LobbyView* view);
void qel_lobby_seats_table(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                           const char* table_id, const char* title, int32_t table_index, int32_t first_row,
                           int32_t end_row, const SeatTable* tables, int32_t table_count, bool is_host);
void qel_lobby_seat_row(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                        const SeatTable* table, int32_t row, const SeatTable* tables, int32_t table_count,
                        bool is_host, float text_height);
void qel_lobby_memcard_choice(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                              const LobbyMember* member, bool is_host);
// -1 unless the console is PlayStation, else whether slot 1 can bring a card (0 or 1).
int32_t qel_local_memcard_offer(const LauncherModel* model);

void qel_chat_panel(LauncherModel* model, const QelTheme* theme, const ChatSource* source, const char* id,
                    const char* title, const char* empty_text, const char* hint, const char* failure_text,
                    ChatEdit* edit);
// The lobby list's server chat: the chat panel over the service's server-chat operations.
void qel_server_chat_panel(LauncherModel* model, const QelTheme* theme, const char* id, const char* title,
                           const char* empty_text, const char* hint, const char* failure_text, ChatEdit* edit);

