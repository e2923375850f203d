/*
 * Draws the lobby room's ROOM box and MATCH SETTINGS controls, and turns the mod feature ids the
 * service reports into readable names and lists of missing required files. For online rooms, the
 * room box shows the lobby server and any match relay. For LAN rooms, it splits
 * model->room_address into address and port and probes the public address once per model. Match
 * settings copy delay, prediction and rollback from the service into the model, then let only the
 * host edit them, clamping each change and sending it back through the service setters. The mod
 * helpers query the ModsProvider's resource operations by "package/feature" id and skip duplicate
 * names.
 */
#include "launcher/pages/netplay/lobby_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/console_profile.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/netplay/lobby_room.h"
#include "launcher/pages/setup/draw.h"

uint8_t g_qel_mod_files_prompt_open = 0;
std::string g_qel_missing_files_key;

namespace {

using namespace qel_setup_draw;

// Theme colour roles; kFrame is the base frame colour that read-only fields darken.
constexpr int32_t kFrame = 4;
constexpr int32_t kSectionHeader = 10;

const char* kRoomHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";
const char* kDelayCheckHelp =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";
const char* kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
    "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, "
    "200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
    "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + "
    "3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";
const char* kPredictionCheckHelp =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";
const char* kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
const char* kMultitapHelp =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
    "faithful digital taps. Peers apply the host setting at launch.";

// AllowWhenDisabled keeps help readable on the controls a guest sees disabled.
void HelpTooltip(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// A square button with the frame's height, used only as a hover target for its tooltip.
void SquareHelp(const char* id, const char* text) {
  float side = ImGui::GetFrameHeight();
  ImGui::Button(id, ImVec2(side, side));
  Observe(id, true);
  HelpTooltip(text);
}

// Both resource operations are needed; with either missing, lookups fall back to plain feature
// names and no files are listed.
bool HasResourceOps(const ModsProvider* provider) {
  return provider && provider->provider_feature_resource_count && provider->provider_feature_resource_get;
}

// Splits text at a separator, skipping empty pieces.
std::vector<std::string> Split(const char* text, char separator) {
  // A null text counts as empty, and separators next to each other give no empty piece: "a;;b;"
  // yields "a" and "b".
  std::vector<std::string> pieces;
  std::string piece;
  for (const char* p = text ? text : ""; ; ++p) {
    if (*p == separator || *p == 0) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  return pieces;
}

// An integer field that clamps every edit into lo..hi and sends it.
void FramesField(const char* id, int32_t* value, int32_t lo, int32_t hi, const NetplayService* service,
                 void (*send)(void*, int32_t)) {
  ImGui::SetNextItemWidth(140.0f);
  // Edits a local int so the stored value changes only after clamping. Typing 25 into a 2..20
  // field stores and sends 20. A null send only updates the model.
  int edited = *value;
  bool changed = ImGui::InputInt(id, &edited, 1);
  Observe(id, true);
  if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = qel_lobby_clamp(edited, lo, hi);
    if (send) send(service->handle, *value);
  }
}

}  // namespace

// std::clamp expects lo no greater than hi; every caller here passes fixed ranges.
int32_t qel_lobby_clamp(int32_t value, int32_t lo, int32_t hi) { return std::clamp(value, lo, hi); }

// A read-only input, so the text can still be selected and copied. The frame is dimmed to 65
// percent with the same colour on hover and active. PopStyleColor(4) matches the four pushes.
void qel_dim_text_field(const char* id, char* text, size_t size, const QelTheme* theme, float width) {
  ImVec4 frame = Color(theme, kFrame);
  ImVec4 dim(frame.x * 0.65f, frame.y * 0.65f, frame.z * 0.65f, frame.w);
  ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, kMuted));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dim);
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

void qel_lobby_room_info(LauncherModel* model, const QelTheme* theme, const NetplayService* service) {
  ColoredText(theme, kSectionHeader, "ROOM");
  Spacer(4.0f);
  void* h = service ? service->handle : nullptr;
  if (!model->in_lan_lobby) {
    const char* url = service && service->get_lobby_url ? service->get_lobby_url(h) : nullptr;
    char server[256];
    // Prefers the service's lobby URL, then the model's saved one, then a generic label.
    snprintf(server, sizeof(server), "%s",
             url && *url ? url : model->lobby_url[0] ? model->lobby_url : "lobby server");
    ColoredText(theme, kMuted, "Lobby Server");
    qel_dim_text_field("##lobby_server", server, sizeof(server), theme, -1.0f);
    // The relay is written into model->match_relay and shown only when the call succeeds and the
    // result is not empty.
    if (service && service->match_relay &&
        service->match_relay(h, model->match_relay, sizeof(model->match_relay)) && model->match_relay[0]) {
      Spacer(4.0f);
      ColoredText(theme, kMuted, "Match Relay");
      WrappedText(theme, kPrimary, model->match_relay);
    }
    return;
  }

  char address[64] = "";
  char port[16] = "7777";
  if (model->room_address[0]) {
    snprintf(address, sizeof(address), "%.63s", model->room_address);
    char* colon = strrchr(address, ':');
    if (colon) {
      snprintf(port, sizeof(port), "%s", colon + 1);
      *colon = 0;
    }
  }
  if (!model->public_ip_probed) {
    // The flag is set before the probe, so a failed probe is not retried each frame and the field
    // reads Unavailable.
    model->public_ip_probed = 1;
    char found[64] = "";
    if (service && service->public_address) service->public_address(h, found, sizeof(found));
    snprintf(model->public_ip, sizeof(model->public_ip), "%s", found[0] ? found : "Unavailable");
  }
  float w = ImGui::GetContentRegionAvail().x;
  float x = ImGui::GetCursorPosX();
  ColoredText(theme, kMuted, "LAN IP Address");
  // Places the Port label over the 96-pixel port field at the right edge; the address field takes
  // the rest minus an 8-pixel gap.
  ImGui::SameLine(x + w - 96.0f);
  ColoredText(theme, kMuted, "Port");
  qel_dim_text_field("##lobby_ip", address, sizeof(address), theme, w - 104.0f);
  ImGui::SameLine(0.0f, 8.0f);
  qel_dim_text_field("##lobby_port", port, sizeof(port), theme, 96.0f);
  Spacer(4.0f);
  ColoredText(theme, kMuted, "Public IP Address");
  qel_dim_text_field("##lobby_public_ip", model->public_ip, sizeof(model->public_ip), theme,
                     w - ImGui::GetFrameHeight() - 8.0f);
  ImGui::SameLine(0.0f, 8.0f);
  SquareHelp("?##room_help", kRoomHelp);
}

// The host's values can drift from the service while the dialog is open, because only edits are
// sent back. The clamps below keep model values inside the same ranges the frame fields enforce.
void qel_lobby_match_settings(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                              bool is_host) {
  void* h = service->handle;
  ColoredText(theme, kSectionHeader, "MATCH SETTINGS");
  if (!is_host) {
    ImGui::SameLine(0.0f, 0.0f);
    ColoredText(theme, kMuted, " (set by the host)");
  }
  Spacer(4.0f);
  // Guests follow the service every frame; the host reads it once per opening of the dialog.
  if (!is_host || !g_qel_match_settings_loaded) {
    if (service->input_delay) model->input_delay = service->input_delay(h);
    model->input_delay = qel_lobby_clamp(model->input_delay, 2, 20);
    if (service->input_prediction) model->input_prediction = service->input_prediction(h);
    model->input_prediction = qel_lobby_clamp(model->input_prediction, 2, 16);
    if (service->rollback_enabled) model->rollback_enabled = service->rollback_enabled(h) ? 1 : 0;
    g_qel_match_settings_loaded = 1;
  }
  // Every control below is disabled for guests; they see the host's values only.
  ImGui::BeginDisabled(!is_host);

  // The combo appears only when the service can count, name and report connection types. The
  // preview is the name whose id matches the current type, or a fallback text when none does.
  int32_t types = service->connection_type_count && service->connection_type_name && service->connection_type
                      ? service->connection_type_count(h)
                      : 0;
  if (types > 0) {
    int32_t current = service->connection_type(h);
    char preview[96] = "Unsupported connection type";
    for (int32_t i = 0; i < types; ++i) {
      int32_t id = 0;
      char name[96] = "";
      if (service->connection_type_name(h, i, &id, name, sizeof(name)) && id == current)
        snprintf(preview, sizeof(preview), "%s", name);
    }
    if (ImGui::BeginCombo("Connection type", preview)) {
      for (int32_t i = 0; i < types; ++i) {
        int32_t id = 0;
        char name[96] = "";
        if (!service->connection_type_name(h, i, &id, name, sizeof(name))) continue;
        // Scopes each entry's ID so two types with the same name stay separate selectables.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, id == current) && service->set_connection_type) service->set_connection_type(h, id);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }

  ImGui::TextUnformatted("Manual Input Delay");
  ImGui::SameLine();
  ColoredText(theme, kMuted, "(frames)");
  bool manual_delay = model->manual_input_delay != 0;
  // Only the model's manual flag changes here; the service hears only the frame values sent
  // through FramesField.
  if (ImGui::Checkbox("##manual_input_delay", &manual_delay)) model->manual_input_delay = manual_delay ? 1 : 0;
  Observe("##manual_input_delay", is_host);
  HelpTooltip(kDelayCheckHelp);
  ImGui::SameLine();
  ImGui::BeginDisabled(!model->manual_input_delay);
  FramesField("##lobby_input_delay", &model->input_delay, 2, 20, service, service->set_input_delay);
  ImGui::EndDisabled();
  ImGui::SameLine();
  SquareHelp("?##input_delay_help", kDelayHelp);

  ImGui::TextUnformatted("Manual Input Prediction");
  ImGui::SameLine();
  ColoredText(theme, kMuted, "(frames)");
  // Prediction applies only with rollback on, so both its checkbox and field are disabled without
  // it. The two EndDisabled calls close the manual flag's scope and this one.
  ImGui::BeginDisabled(!model->rollback_enabled);
  bool manual_prediction = model->manual_input_prediction != 0;
  if (ImGui::Checkbox("##manual_input_prediction", &manual_prediction))
    model->manual_input_prediction = manual_prediction ? 1 : 0;
  Observe("##manual_input_prediction", is_host && model->rollback_enabled);
  HelpTooltip(kPredictionCheckHelp);
  ImGui::SameLine();
  ImGui::BeginDisabled(!model->manual_input_prediction);
  FramesField("##lobby_input_prediction", &model->input_prediction, 2, 16, service, service->set_input_prediction);
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  ImGui::SameLine();
  SquareHelp("?##input_prediction_help", kPredictionHelp);

  if (launcher_profile_is(model->profile, "psx") && launcher_multitap_allowed(model)) {
    // The service's value wins when it can report one, otherwise the saved setting. A toggle
    // updates both.
    bool analog = service->multitap_analog ? service->multitap_analog(h) != 0 : model->settings.multitap_analog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
      model->settings.multitap_analog = analog ? 1 : 0;
      if (service->set_multitap_analog) service->set_multitap_analog(h, analog ? 1 : 0);
    }
    HelpTooltip(kMultitapHelp);
  }
  ImGui::EndDisabled();
}

// Ids without a slash are ignored. Otherwise the labels of the feature's required resources are
// added, or the feature name itself when there are none. For example, "pack/hd" with no required
// resources adds "hd". Names already in the list are not added again.
void qel_mods_lookup_feature_id(const ModsProvider* provider, std::vector<std::string>* names, const std::string& id) {
  size_t slash = id.find('/');
  if (slash == std::string::npos) return;
  std::string package = id.substr(0, slash);
  std::string feature = id.substr(slash + 1);
  std::vector<std::string> found;
  if (HasResourceOps(provider)) {
    int32_t count = provider->provider_feature_resource_count(provider->context, package.c_str(), feature.c_str());
    for (int32_t i = 0; i < count; ++i) {
      ModsProviderResource resource;
      memset(&resource, 0, sizeof(resource));
      if (!provider->provider_feature_resource_get(provider->context, package.c_str(), feature.c_str(), i, &resource))
        continue;
      if (resource.required) found.emplace_back(resource.label);
    }
  }
  if (found.empty()) found.push_back(feature);
  for (const std::string& name : found)
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

// Ids are separated by ';' and the resulting names are joined with ", ".
std::string qel_lobby_mods_text(const LauncherModel* model, const char* ids) {
  std::vector<std::string> names;
  const ModsProvider* provider = model ? model->mods_provider : nullptr;
  for (const std::string& id : Split(ids, ';')) qel_mods_lookup_feature_id(provider, &names, id);
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Callers must have checked both resource operations, since they are called here without a test.
// Only required resources that are not ready are added, skipping labels already listed from any
// mod.
void qel_lobby_required_resources(const ModsProvider* provider, const LobbyMod* mod,
                                  std::vector<MissingModFile>* list, const std::string& feature_id) {
  int32_t count = provider->provider_feature_resource_count(provider->context, mod->package_id, feature_id.c_str());
  for (int32_t i = 0; i < count; ++i) {
    MissingModFile file;
    // Only the resource record is zeroed; the string members start empty by construction.
    memset(&file.resource, 0, sizeof(file.resource));
    if (!provider->provider_feature_resource_get(provider->context, mod->package_id, feature_id.c_str(), i,
                                                 &file.resource))
      continue;
    if (!file.resource.required || file.resource.ready) continue;
    bool listed = std::any_of(list->begin(), list->end(), [&](const MissingModFile& other) {
      return strcmp(other.resource.label, file.resource.label) == 0;
    });
    if (listed) continue;
    file.package_id = mod->package_id;
    file.feature_id = feature_id;
    file.mod_name = mod->name;
    list->push_back(std::move(file));
  }
}

std::vector<MissingModFile> qel_lobby_missing_files(const LauncherModel* model, const NetplayService* service) {
  std::vector<MissingModFile> list;
  const ModsProvider* provider = model ? model->mods_provider : nullptr;
  // Returns an empty list when the provider or service lacks the needed operations.
  if (!HasResourceOps(provider) || !service || !service->lobby_mod_count || !service->get_lobby_mod) return list;
  int32_t count = service->lobby_mod_count(service->handle);
  for (int32_t i = 0; i < count; ++i) {
    LobbyMod mod;
    memset(&mod, 0, sizeof(mod));
    // Only installed mods are checked. Their feature ids are comma-separated, unlike the
    // ';'-separated ids in qel_lobby_mods_text.
    if (!service->get_lobby_mod(service->handle, i, &mod) || !mod.installed) continue;
    mod.package_id[sizeof(mod.package_id) - 1] = 0;
    for (const std::string& feature : Split(mod.feature_ids, ','))
      qel_lobby_required_resources(provider, &mod, &list, feature);
  }
  return list;
}
