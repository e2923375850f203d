// A headless ImGui context with a netplay model over the fake service, the fake's records filled
// by the pages' own types, and a full-size window around the page under test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher/pages/netplay/netplay_pages.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/launcher/pages/netplay/netplay_test_support.h"

// A UDP socket bound to the wildcard address; port 0 lets the system choose.
class HeldPort {
 public:
  explicit HeldPort(int32_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons((uint16_t)port);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) port_ = ntohs(address.sin_port);
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int32_t port() const { return port_; }  // 0: not held

 private:
  int fd_ = -1;
  int32_t port_ = 0;
};

// FakeLobby.status-free fields map onto the row; the online player's status names its place:
// "you", "hosting", "lobby" (in a lobby) or anything else (browsing).
inline void FillNetplayRecords(FakeNetplayService& fake) {
  fake.fill_lobby = [](const FakeLobby& l, LobbyRow* row) {
    std::snprintf(row->id, sizeof row->id, "%s", l.id.c_str());
    std::snprintf(row->name, sizeof row->name, "%s", l.name.c_str());
    row->players = l.players;
    row->max_players = l.max_players;
    row->locked = l.has_password;
    row->kind = l.kind;
    row->latency = -1;
  };
  fake.lobby_row_id = [](const LobbyRow* row) { return std::string(row->id, strnlen(row->id, sizeof row->id)); };
  fake.fill_online_player = [](const FakeOnlinePlayer& p, OnlinePlayer* out) {
    std::snprintf(out->name, sizeof out->name, "%s", p.name.c_str());
    std::snprintf(out->account_id, sizeof out->account_id, "%s", p.id.c_str());
    std::snprintf(out->country, sizeof out->country, "%s", p.country.c_str());
    out->is_you = p.status == "you";
    out->hosting = p.status == "hosting";
    out->in_lobby = out->hosting || p.status == "lobby";
  };
}

class NetplayPage : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    FillNetplayRecords(net_.fake);
    net_.Init();
    m_ = net_.model.get();
    qel_netplay_page_reset();
    g_qel_host_error[0] = 0;
  }
  void TearDown() override {
    qel_netplay_page_reset();
    HeadlessImGui::TearDown();
  }

  // One frame of the page inside a window the size of the display, then the dialogs.
  void Draw(void (*page)(LauncherModel*, const QelTheme*)) {
    Frame([&] { DrawOnce(page); });
  }
  std::function<void()> Drawer(void (*page)(LauncherModel*, const QelTheme*)) {
    return [this, page] { DrawOnce(page); };
  }
  void DrawOnce(void (*page)(LauncherModel*, const QelTheme*)) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("netplay", nullptr, ImGuiWindowFlags_NoDecoration);
    if (page) page(m_, &theme_);
    ImGui::End();
    qel_netplay_dialogs(m_, &theme_);
  }
  // Tables settle their column widths and modals their place over two frames before the click.
  void ClickIn(const std::string& label, void (*page)(LauncherModel*, const QelTheme*)) {
    Draw(page);
    Draw(page);
    Click(label, Drawer(page));
  }

  NetplayScratch scratch_{"netplay_page"};
  NetplayModel net_;
  LauncherModel* m_ = nullptr;
};
