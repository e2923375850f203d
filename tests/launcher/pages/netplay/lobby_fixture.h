// The lobby pages in a headless ImGui context over the scriptable netplay fake: a model with
// netplay offered, the fake's records filled through the pages' own types, a ROM that counts as
// ready, and the lobby clock under the test's control.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/netplay/automatch.h"
#include "launcher/pages/netplay/lobby_room.h"
#include "launcher/pages/netplay/lobby_seats.h"
#include "launcher/pages/netplay/lobby_settings.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "tests/launcher/support/lobby_records.h"
#include "tests/launcher/support/headless_imgui.h"

class LobbyTest : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    model_ = std::make_unique<LauncherModel>();
    profile_.console_id = "snes";
    model_->profile = &profile_;
    model_->title = "Thornwake Saga";
    model_->players = 2;
    model_->netplay_available = 1;
    model_->netplay = fake_.table();
    model_->rollback_enabled = 1;
    model_->input_delay = 6;
    model_->input_prediction = 10;
    lobby_fake_fill_records(&fake_);
    g_qel_lobby_clock = [] { return g_now; };
    g_now = 100.0;
    g_qel_swap_decline_until = 0.0;
    g_qel_rom_prompt_dismissed = 0;
    g_qel_match_settings_loaded = 0;
  }

  void TearDown() override {
    g_qel_lobby_clock = [] { return ImGui::GetTime(); };
    g_qel_swap_decline_until = 0.0;
    HeadlessImGui::TearDown();
  }

  // A ROM chosen and readable, no identity expected: the local copy is ready.
  void SelectRom() {
    model_->rom_selected = 1;
    std::strcpy(model_->rom_path, "/roms/thornwake.sfc");
    std::strcpy(model_->size_text, "1.0 MiB");
  }

  static FakeMember Member(const char* name, int32_t slot, int32_t rtt, int32_t local, int32_t host, int32_t ready,
                           const char* country = "") {
    FakeMember m;
    m.name = name;
    m.id = std::string("acc-") + name;
    m.country = country;
    m.slot = slot;
    m.rtt_ms = rtt;
    m.is_local = local;
    m.is_host = host;
    m.ready = ready;
    return m;
  }

  // Two players in a room: the local host in P1 and a guest in P2.
  void HostWithGuest(int32_t guest_rtt = 40, int32_t guest_ready = 1) {
    fake_.in_lobby = 1;
    fake_.is_host = 1;
    fake_.members = {Member("Ann", 0, 5, 1, 1, 1, "de"), Member("Bob", 1, guest_rtt, 0, 0, guest_ready, "us")};
  }
  // The same room seen by Bob, the guest.
  void GuestWithHost() {
    fake_.in_lobby = 1;
    fake_.is_host = 0;
    fake_.members = {Member("Ann", 0, 30, 0, 1, 1, "de"), Member("Bob", 1, 5, 1, 0, 1, "us")};
  }

  // One frame of the room body in a window of its own.
  void RoomFrame() { Frame(RoomDraw()); }
  std::function<void()> RoomDraw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("room", nullptr, ImGuiWindowFlags_NoDecoration);
      qel_lobby_page(model_.get(), &theme_);
      ImGui::End();
    };
  }

  // Whether any vertex of the named window was drawn in this colour role.
  bool WindowUsesColour(const char* window_name, int32_t role) const {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (!window || !window->DrawList) return false;
    ImU32 colour = ImGui::ColorConvertFloat4ToU32(
        ImVec4(theme_.colors[role][0], theme_.colors[role][1], theme_.colors[role][2], theme_.colors[role][3]));
    for (const ImDrawVert& v : window->DrawList->VtxBuffer)
      if (v.col == colour) return true;
    return false;
  }

  static inline double g_now = 100.0;
  FakeNetplayService fake_;
  ConsoleProfile profile_{};
  std::unique_ptr<LauncherModel> model_;
};
