// Screen 8 (LAN or online), screen 9 (Discord sign-in through the service) and the Player Name
// dialog with its sign-in block. The sign-in itself is the service's; these pages start it, poll
// its state and show its texts.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/settings_accessors.h"
#include "launcher/pages/netplay/draw.h"
#include "launcher/pages/netplay/netplay_pages.h"

using namespace qel_netplay_draw;

namespace {

// The default clock of the sign-in timers; g_qel_netplay_clock points here unless a test sets
// another.
double ImGuiClock() { return ImGui::GetTime(); }

// A start time that is either running or not; the 5 s and 10 s waits restart with the state.
struct Timer {
  bool running = false;
  double start = 0.0;
  // The first call after a Reset starts the timer at the current clock reading and returns 0;
  // later calls return seconds since then. For example, a start at 12.0 and a call at 17.5 return
  // 5.5, which passes the 5 s check.
  double Elapsed() {
    double now = g_qel_netplay_clock();
    if (!running) {
      running = true;
      start = now;
    }
    return now - start;
  }
  // Only clears the running flag, so the next Elapsed call restarts the count from that moment.
  void Reset() { running = false; }
};
// Counts how long the NETPLAY screen has seen state 1 while sign-in is offered; it is reset on
// every frame that is not in that state.
Timer g_qel_sign_in_check_start;
// Counts how long the SIGN IN screen has been waiting in state 1, which decides when the retry
// block appears.
Timer g_qel_sign_in_wait_start;

constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";

// Gives 0 when there is no service or no sign_in_state operation. The pages treat 1 as pending, 2
// as signed in and 3 as not signed in, with an error text possibly available.
int32_t SignInState(const NetplayService* s) { return s && s->sign_in_state ? s->sign_in_state(s->handle) : 0; }

// Turns a missing operation or a null result into an empty string, so callers can test *text and
// pass it to snprintf directly.
const char* ServiceText(const NetplayService* s, const char* (*op)(void*)) {
  const char* text = s && op ? op(s->handle) : nullptr;
  return text ? text : "";
}

// Mode 2 is online, while the LAN card sets 1. lobby_refresh_started is cleared and the status
// shows the connecting text before the lobby list screen opens.
void GoOnline(LauncherModel* m) {
  m->netplay_mode = 2;
  m->lobby_refresh_started = 0;
  SetStatus(m, kConnecting);
  launcher_set_screen(m, kScreenLobbyList);
}

}  // namespace

double (*g_qel_netplay_clock)(void) = ImGuiClock;

// Returns the service's signed-in name only in state 2 when that name is non-empty; otherwise it
// returns the saved setting. The pointer may belong to the service.
const char* qel_netplay_player_name(const LauncherModel* m) {
  if (!m) return "";
  const NetplayService* s = Service(m);
  if (SignInState(s) == 2) {
    const char* name = ServiceText(s, s->signed_in_name);
    if (*name) return name;
  }
  return m->settings.player_name;
}

// Loads the current name into the edit buffer and clears any old error before the dialog opens, so
// it never shows a stale edit.
void qel_netplay_reset_name(LauncherModel* m) {
  if (!m) return;
  launcher_copy_text(m->name_edit, sizeof m->name_edit, qel_netplay_player_name(m));
  m->name_error[0] = 0;
  m->name_modal_open = 1;
}

// ---------------------------------------------------------------- NETPLAY screen

bool qel_netplay_mode_card(const QelTheme* theme, const char* id, const char* title, const char* description,
                           float width, bool accent, bool enabled) {
  // PushID scopes the shared "##card" button id to this card, so two cards on one screen do not
  // collide.
  ImGui::PushID(id);
  ImGui::BeginGroup();
  ImVec2 top = ImGui::GetCursorScreenPos();
  // A disabled card still takes the click, but it reports false.
  bool pressed = ImGui::InvisibleButton("##card", ImVec2(width, 150.0f)) && enabled;
  char label[64];
  std::snprintf(label, sizeof label, "card:%s", id);
  Observe(label, enabled);
  bool hovered = ImGui::IsItemHovered();
  bool lit = hovered || ImGui::IsItemFocused();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 bottom(top.x + width, top.y + 150.0f);
  // Hover or focus lifts the fill colour, but only hover draws the 2 px outline in the accent or
  // focus colour.
  draw->AddRectFilled(top, bottom, ImGui::GetColorU32(Color(theme, lit ? kRaised : kPanel)), 10.0f);
  if (hovered) {
    draw->AddRect(top, bottom, ImGui::GetColorU32(Color(theme, accent ? kAccent : kFocus)), 10.0f, 0, 2.0f);
  } else {
    draw->AddRect(top, bottom, ImGui::GetColorU32(Color(theme, kBorder)), 10.0f, 0, 1.0f);
  }
  ImFont* font = ImGui::GetFont();
  float size = ImGui::GetFontSize();
  draw->AddText(font, size, ImVec2(top.x + 20.0f, top.y + 18.0f),
                ImGui::GetColorU32(Color(theme, accent ? kHeading : kText)), title);
  draw->AddText(font, size, ImVec2(top.x + 20.0f, top.y + 50.0f), ImGui::GetColorU32(Color(theme, kMuted)),
                description, nullptr, width - 48.0f);
  // Moves the cursor 14 below the 150-high card. The Dummy makes the group register that move
  // before EndGroup.
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 164.0f));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::EndGroup();
  ImGui::PopID();
  return pressed;
}

void qel_netplay_mode_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  qel_netplay_view_row(m);
  const NetplayService* s = Service(m);
  if (s && s->pump) s->pump(s->handle);
  float avail = ImGui::GetContentRegionAvail().x;
  // Wide regions (over 900) get fixed 420 cards. Otherwise two cards share the width minus the
  // gap: avail 700 gives 335 each.
  float card_w = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
  ColoredText(theme, kHeading, "NETPLAY");
  WrappedAt(theme, kMuted, "How do you want to play? You can change this any time by coming back here.",
            std::min(760.0f, avail));
  Spacer(18.0f);
  float cards_top = ImGui::GetCursorPosY();
  if (qel_netplay_mode_card(theme, "lan", "LAN / Direct IP",
                            "Play with someone on your network, or connect straight to an address they give you. "
                            "No account, no lobby server.",
                            card_w, false)) {
    m->netplay_mode = 1;
    m->lobby_refresh_started = 0;
    m->netplay_status[0] = 0;
    launcher_set_screen(m, kScreenLobbyList);
  }
  // Sign-in counts as offered only when all three operations exist and the service reports it
  // available.
  bool offered = s && s->sign_in_state && s->begin_sign_in && s->sign_in_available &&
                 s->sign_in_available(s->handle);
  int32_t state = SignInState(s);
  bool checking = offered && state == 1;
  bool check_over = false;
  // While a saved sign-in is being checked, the online card is disabled for at most 5 s. After
  // that it is enabled and the hint says the player can continue as a guest.
  if (checking) {
    check_over = g_qel_sign_in_check_start.Elapsed() >= 5.0;
  } else {
    g_qel_sign_in_check_start.Reset();
  }
  const char* online_text = checking && !check_over ? "Checking your saved sign-in\xE2\x80\xA6"
                            : offered ? "Find players on the lobby server. Sign in with Discord so your name is "
                                        "yours across sessions."
                                      : "Find players on the lobby server. This server does not offer sign-in, so "
                                        "you will play as a guest.";
  ImGui::SameLine(0.0f, 24.0f);
  if (qel_netplay_mode_card(theme, "online", "Online Netplay", online_text, card_w, true, !checking || check_over)) {
    // Any state other than 2 with sign-in offered goes to the SIGN IN screen, including a check
    // that is still running after 5 s. A signed-in player, or a server without sign-in, goes
    // straight online.
    if (offered && state != 2) {
      launcher_set_screen(m, kScreenSignIn);
    } else {
      GoOnline(m);
    }
  }
  // A fixed offset of 190 below the cards' top keeps the status line in the same place whatever
  // the cards drew.
  ImGui::SetCursorPosY(cards_top + 190.0f);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  if (offered && state == 2) {
    ColoredText(theme, kMuted, "Signed in as");
    ImGui::SameLine();
    char name[128];
    ObservedText(theme, kGreen, Emoji(ServiceText(s, s->signed_in_name), name, sizeof name));
  } else if (checking) {
    ObservedText(theme, kMuted,
                 check_over ? "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."
                            : "Checking your saved sign-in\xE2\x80\xA6");
  } else if (offered && state == 3) {
    const char* error = ServiceText(s, s->sign_in_error);
    char text[320];
    // The dash separator is added only when the service gave an error text, so a missing error
    // leaves just "Not signed in".
    std::snprintf(text, sizeof text, "Not signed in%s%s", *error ? " \xE2\x80\x94 " : "", error);
    WrappedAt(theme, kAmber, text, 760.0f);
  }
}

// ---------------------------------------------------------------- SIGN IN screen

void qel_netplay_sign_in_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  const NetplayService* s = Service(m);
  int32_t state = 0;
  if (s) {
    if (s->pump) s->pump(s->handle);
    state = SignInState(s);
    // Once sign-in completes while this screen is shown, it moves online at once and draws nothing
    // this frame.
    if (state == 2) return GoOnline(m);
  }
  ColoredText(theme, kHeading, "SIGN IN");
  WrappedAt(theme, kText,
            "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
            "any other that uses it.",
            640.0f);
  WrappedAt(theme, kMuted,
            "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
            "those to play without signing in.",
            640.0f);
  Spacer(16.0f);
  auto begin = [s] {
    if (s && s->begin_sign_in) s->begin_sign_in(s->handle);
  };
  if (state == 1) {
    double waited = g_qel_sign_in_wait_start.Elapsed();
    ColoredText(theme, kHeading, "Waiting for Discord\xE2\x80\xA6");
    WrappedAt(theme, kMuted,
              "Finish signing in on the page that opened in your browser. This screen will move on by itself.",
              640.0f);
    // The retry block stays hidden for the first 10 s of waiting.
    if (waited > 10.0) {
      WrappedAt(theme, kText,
                "Still waiting. If the browser never opened, or you closed the page, start again:", 640.0f);
      if (Button("Retry Discord Sign In", ImVec2(240.0f, 36.0f))) {
        // Reset followed by Elapsed restarts the wait at this frame, so the retry block hides for
        // another 10 s after a retry.
        g_qel_sign_in_wait_start.Reset();
        g_qel_sign_in_wait_start.Elapsed();
        begin();
      }
    }
  } else {
    // Any state other than waiting clears the wait timer, so the next wait counts from zero.
    g_qel_sign_in_wait_start.Reset();
    if (Button("Sign in with Discord", ImVec2(240.0f, 40.0f))) begin();
    // s can be null on this path, so the operation is chosen through a guard before ServiceText is
    // called.
    const char* error = ServiceText(s, s ? s->sign_in_error : nullptr);
    if (state == 3 && *error) WrappedAt(theme, kAmber, error, 640.0f);
  }
  Spacer(20.0f);
  if (Button("Back", ImVec2(120.0f, 34.0f))) launcher_set_screen(m, kScreenNetplayMode);
}

// ---------------------------------------------------------------- Player Name dialog

bool qel_discord_status(LauncherModel* m, const QelTheme* theme) {
  const NetplayService* s = Service(m);
  // Draws nothing and returns false when sign-in is not offered; the dialog then shows the plain
  // "Player name" label.
  if (!s || !s->sign_in_state || !s->sign_in_available || !s->sign_in_available(s->handle)) return false;
  int32_t state = SignInState(s);
  if (state == 2) {
    ColoredText(theme, kMuted, "Signed in as");
    ImGui::SameLine(0.0f, 6.0f);
    const char* name = ServiceText(s, s->signed_in_name);
    char encoded[128];
    ObservedText(theme, kGreen, Emoji(*name ? name : "Signed in", encoded, sizeof encoded));
    const char* handle = ServiceText(s, s->signed_in_handle);
    if (*handle) {
      ImGui::SameLine();
      ImGui::TextColored(Color(theme, kMuted), "@%s", handle);
    }
    if (Button("Sign out", ImVec2(120.0f, 0.0f))) {
      if (s->sign_out) s->sign_out(s->handle);
      m->name_error[0] = 0;
    }
  } else if (state == 1) {
    ColoredText(theme, kHeading, "Waiting for Discord\xE2\x80\xA6");
    WrappedAt(theme, kMuted, "Finish signing in on the page that opened in your browser, then come back here.", 360.0f);
  } else {
    WrappedAt(theme, kMuted,
              "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
              "guest.",
              360.0f);
    if (Button("Sign in with Discord", ImVec2(200.0f, 0.0f)) && s->begin_sign_in) {
      // A nonzero result means the sign-in did not start. The service's error text is shown, or a
      // fixed fallback when it gives none.
      if (s->begin_sign_in(s->handle) != 0) {
        const char* error = ServiceText(s, s->sign_in_error);
        launcher_copy_text(m->name_error, sizeof m->name_error, *error ? error : "Could not start the sign-in.");
      } else {
        m->name_error[0] = 0;
      }
    }
    const char* error = ServiceText(s, s->sign_in_error);
    if (state == 3 && *error) WrappedAt(theme, kAmber, error, 360.0f);
  }
  Spacer(6.0f);
  ImGui::Separator();
  Spacer(6.0f);
  // The state is read before the Sign out button, so a click on that button still returns true for
  // this frame.
  return state == 2;
}

namespace {

// Save of the Player Name dialog; false when the name was refused and the dialog stays.
bool SavePlayerName(LauncherModel* m, bool signed_in) {
  const NetplayService* s = Service(m);
  // The rejection check runs first on both paths, so a refused name changes no setting.
  if (s && s->name_rejected && s->name_rejected(s->handle, m->name_edit)) {
    launcher_copy_text(m->name_error, sizeof m->name_error, kNameRejected);
    return false;
  }
  if (!signed_in) {
    char derived[96];
    // The default lobby name is rebuilt from the old player name before that name is overwritten,
    // so the comparison below still matches.
    std::snprintf(derived, sizeof derived, "%s's Lobby", m->settings.player_name);
    // An empty lobby name or one equal to the default is regenerated, while a hand-edited one is
    // kept. For example, "Ana's Lobby" becomes "Bo's Lobby" after a rename to Bo, but "Friday"
    // stays.
    bool hand_edited = m->host_lobby_name[0] && std::strcmp(m->host_lobby_name, derived) != 0;
    launcher_copy_text(m->settings.player_name, sizeof m->settings.player_name, m->name_edit);
    if (!hand_edited) {
      const char* service_name = s && s->signed_in_name ? ServiceText(s, s->signed_in_name) : "";
      std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby",
                    *service_name ? service_name : m->settings.player_name);
    }
    if (s && s->set_player_name) s->set_player_name(s->handle, m->settings.player_name);
  } else {
    // On the signed-in path a nonzero answer from set_display_name keeps the dialog open, and
    // settings.player_name is never touched.
    if (s && s->set_display_name && s->set_display_name(s->handle, m->name_edit) != 0) {
      launcher_copy_text(m->name_error, sizeof m->name_error, kNameRejected);
      return false;
    }
    if (s && s->set_player_name) s->set_player_name(s->handle, m->name_edit);
  }
  return true;
}

}  // namespace

void qel_netplay_player_name_modal(LauncherModel* m, const QelTheme* theme) {
  // EndPopup is reached only when BeginModal opened the dialog.
  if (!m || !BeginModal("Player Name", m->name_modal_open, 0.0f)) return;
  bool signed_in = qel_discord_status(m, theme);
  ColoredText(theme, kMuted, signed_in ? "Display name (other players see this)" : "Player name");
  ImGui::SetNextItemWidth(320.0f);
  bool enter = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
  Observe("##player_name", true);
  // Editing the field clears the error shown by a refused save.
  if (ImGui::IsItemEdited()) m->name_error[0] = 0;
  if (m->name_error[0]) WrappedAt(theme, kAmber, m->name_error, 320.0f);
  Spacer(6.0f);
  if (Button("Cancel", ImVec2(120.0f, 0.0f))) {
    launcher_copy_text(m->name_edit, sizeof m->name_edit, qel_netplay_player_name(m));
    m->name_modal_open = 0;
    m->name_error[0] = 0;
    // Cancelling with no name at all clears name_prompted and leaves for the dashboard instead of
    // the netplay screens.
    if (!m->name_edit[0]) {
      m->name_prompted = 0;
      launcher_set_screen(m, kScreenDashboard);
    }
  }
  ImGui::SameLine();
  bool save = Button("Save", ImVec2(120.0f, 0.0f), m->name_edit[0] != 0);
  // Enter is gated on a non-empty name just like the disabled Save button. The dialog closes only
  // when SavePlayerName accepts the name.
  if ((save || enter) && m->name_edit[0] && SavePlayerName(m, signed_in)) {
    m->name_modal_open = 0;
    m->name_error[0] = 0;
  }
  ImGui::EndPopup();
}
