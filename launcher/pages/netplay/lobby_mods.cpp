// The Lobby Mods dialog (the host's plan, the guest's view of it with downloads) and the Mod files
// needed prompt.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/netplay/lobby_settings.h"
#include "launcher/pages/mods/options.h"
#include "launcher/pages/mods/mods_screen.h"
#include "launcher/pages/mods/quick_mods.h"
#include "launcher/pages/setup/draw.h"

namespace {

using namespace qel_setup_draw;

// Formats one name into the fixed-size mods_status buffer, truncating to fit. The Lobby Mods
// dialog shows that buffer as a warning whenever it is non-empty.
void ModsStatus(LauncherModel* model, const char* format, const char* name) {
  snprintf(model->mods_status, sizeof(model->mods_status), format, name);
}

// Lists each usable mod feature from the provider as a checkbox row. A toggle is sent to the
// provider first. Only if the provider accepts it is the service told that the lobby's mod set
// changed. Enabling a feature also starts the required-files step for that feature.
void HostPlan(LauncherModel* model, const QelTheme* theme, const NetplayService* service) {
  const ModsProvider* p = model->mods_provider;
  ColoredText(theme, kMuted, "Everyone in this lobby runs the mods you pick here.");
  Spacer(6.0f);
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), ImGuiChildFlags_Borders);
  // Count stays zero unless both the count and get callbacks exist, so the loop never calls a null
  // provider_feature_get.
  int32_t count = p->provider_feature_count && p->provider_feature_get ? p->provider_feature_count(p->context) : 0;
  int32_t listed = 0;
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderFeature feature;
    // Zeroed so any field the provider leaves unset reads as empty or zero.
    memset(&feature, 0, sizeof(feature));
    // Skipped features do not add to listed. If every feature is unusable, the "No mod features
    // installed" line still appears.
    if (!p->provider_feature_get(p->context, i, &feature) || !qel_mod_feature_usable(p, &feature)) continue;
    ++listed;
    // Both IDs are pushed so the shared "##en" checkbox label stays unique when two packages use
    // the same feature id.
    ImGui::PushID(feature.package_id);
    ImGui::PushID(feature.id);
    bool enabled = feature.enabled != 0;
    // Checkbox returns true only on the frame of the click. The row re-reads feature.enabled next
    // frame, so a refused toggle shows its old state again.
    if (ImGui::Checkbox("##en", &enabled) && p->provider_feature_enable) {
      if (p->provider_feature_enable(p->context, feature.package_id, feature.id, enabled ? 1 : 0)) {
        if (service->lobby_mods_changed) service->lobby_mods_changed(service->handle);
        if (enabled) qel_mod_required_files_next(model, feature.package_id, feature.id, 0);
      } else {
        // A refused toggle leaves the reason in the mods status text instead of notifying the
        // service.
        qel_mod_error_text(model);
      }
    }
    char key[200];
    // Key has the form "en:<package>/<feature>". It is passed to Observe so the control is
    // recorded under stable ids, not under its position in the list.
    snprintf(key, sizeof(key), "en:%s/%s", feature.package_id, feature.id);
    Observe(key, true);
    if (feature.needs_attention) {
      ImGui::SameLine();
      ColoredText(theme, kWarning, "!");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", feature.status);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(feature.name);
    // Package label appears only when a name or version is present. An empty name falls back to
    // the id, e.g. "(somepkg 1.2)".
    if (feature.package_name[0] || feature.package_version[0]) {
      ImGui::SameLine();
      char package[192];
      snprintf(package, sizeof(package), "(%s %s)", feature.package_name[0] ? feature.package_name : feature.package_id,
               feature.package_version);
      ColoredText(theme, kMuted, package);
    }
    // Options use the enabled value read before this frame's toggle, so a newly enabled feature
    // shows its options from the next frame.
    if (feature.enabled && feature.option_count > 0 && p->provider_feature_option_get) {
      ImGui::Indent(24.0f);
      for (int32_t o = 0; o < feature.option_count; ++o) {
        ModsProviderOption option;
        memset(&option, 0, sizeof(option));
        if (p->provider_feature_option_get(p->context, feature.package_id, feature.id, o, &option))
          qel_mod_feature_option(model, &feature, &option);
      }
      ImGui::Unindent(24.0f);
    }
    ImGui::Separator();
    // Pops the two IDs pushed at the top of the row, in reverse order.
    ImGui::PopID();
    ImGui::PopID();
  }
  if (listed == 0) ColoredText(theme, kMuted, "No mod features installed.");
  ImGui::EndChild();
}

// Draws one host-plan row: an OK/-- marker, the name, a version and status line, and a
// right-aligned download button or progress square. The host's run lines follow, then a separator.
// Progress -1 means idle, 0–99 means downloading and -2 means the last download failed.
void GuestPlanRow(LauncherModel* model, const QelTheme* theme, const NetplayService* service, int32_t index,
                  const LobbyMod& mod, bool downloads) {
  void* h = service->handle;
  int32_t progress = service->lobby_mod_progress ? service->lobby_mod_progress(h, index) : -1;
  bool downloading = progress >= 0 && progress <= 99;
  ImGui::PushID(index);
  ColoredText(theme, mod.installed ? kSuccess : kWarning, mod.installed ? "OK" : "--");
  ImGui::SameLine();
  ImGui::TextUnformatted(mod.name);
  ImGui::SameLine();
  // Status priority: a failed download, then the service's own status text, then "not installed"
  // for a missing mod, else nothing.
  const char* status = progress == -2 ? "download failed" : mod.status[0] ? mod.status : !mod.installed ? "not installed" : "";
  char line[256];
  // Example: version "1.0", status "not installed", not built-in gives "1.0  — not installed". The
  // dash is added only when there is a status.
  snprintf(line, sizeof(line), "%s%s%s%s", mod.version, status[0] ? "  \xE2\x80\x94 " : "", status,
           mod.built_in ? "  [built-in]" : "");
  ColoredText(theme, kMuted, line);

  // The square is the font height plus 4 pixels. SameLine at the region's right edge minus that
  // size pins it flush right.
  float side = ImGui::GetFontSize() + 4.0f;
  ImGui::SameLine(ImGui::GetContentRegionMax().x - side);
  // While downloading, the progress square replaces the button, so a second download cannot be
  // started from this row.
  if (downloading) {
    ImGui::ProgressBar((float)progress / 100.0f, ImVec2(side, side), "");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", progress);
  } else {
    char tip[256];
    if (!downloads) {
      snprintf(tip, sizeof(tip), "%s %s cannot be downloaded from the host in this build", mod.name, mod.version);
    } else if (mod.installed) {
      snprintf(tip, sizeof(tip),
               "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not working)",
               mod.name, mod.version);
    } else {
      snprintf(tip, sizeof(tip), "Download %s %s from the host", mod.name, mod.version);
    }
    if (qel_install_icon_button("##get", side, downloads, theme, tip)) {
      // A missing callback counts as -1. 0 means started, -2 means another download is running,
      // and anything else is a failure.
      int32_t result = service->download_lobby_mod ? service->download_lobby_mod(h, index) : -1;
      if (result == -2) {
        ModsStatus(model, "Already downloading \xE2\x80\x94 let it finish, then get %s.", mod.name);
      } else if (result != 0) {
        ModsStatus(model, "Could not start the download for %s.", mod.name);
      } else {
        // Clears an earlier failure message once a download starts.
        model->mods_status[0] = 0;
      }
    }
    char key[112];
    snprintf(key, sizeof(key), "get:%s", mod.package_id);
    // The key uses the package id. Its flag follows whether downloads are possible, matching the
    // button's enabled state.
    Observe(key, downloads);
  }
  if (mod.host_runs[0]) {
    ImGui::Indent(24.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, kMuted));
    // host_runs holds newline-separated lines, each printed with a prefix. %.*s prints one line
    // without copying it. "a\nb" gives two lines, and a trailing newline simply ends the loop.
    for (const char* start = mod.host_runs; *start;) {
      const char* end = strchr(start, '\n');
      int length = end ? (int)(end - start) : (int)strlen(start);
      ImGui::Text("host runs: %.*s", length, start);
      start += length + (end ? 1 : 0);
    }
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Unindent(24.0f);
  }
  ImGui::Separator();
  ImGui::PopID();
}

void GuestPlan(LauncherModel* model, const QelTheme* theme, const NetplayService* service) {
  void* h = service->handle;
  ColoredText(theme, kMuted, "The host picks this lobby's mods. You will run this set when the match starts.");
  Spacer(6.0f);
  int32_t count = service->lobby_mod_count ? service->lobby_mod_count(h) : 0;
  int32_t missing = service->missing_mod_count ? service->missing_mod_count(h) : 0;
  int32_t progress = service->mod_download_progress ? service->mod_download_progress(h) : -1;
  // Downloads count as supported when the service has no callback to say otherwise.
  bool downloads = !service->mod_downloads_supported || service->mod_downloads_supported(h);
  bool other_dump = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), ImGuiChildFlags_Borders);
  // The loop ends at once if get_lobby_mod is missing, and the list stays empty.
  for (int32_t i = 0; i < count && service->get_lobby_mod; ++i) {
    LobbyMod mod;
    memset(&mod, 0, sizeof(mod));
    if (!service->get_lobby_mod(h, i, &mod)) continue;
    // Each text field is force-terminated so a buffer the service filled completely can still go
    // to strstr and printf.
    mod.package_id[sizeof(mod.package_id) - 1] = 0;
    mod.name[sizeof(mod.name) - 1] = 0;
    mod.version[sizeof(mod.version) - 1] = 0;
    mod.status[sizeof(mod.status) - 1] = 0;
    mod.host_runs[sizeof(mod.host_runs) - 1] = 0;
    // Installed mods whose package is not usable locally are hidden. Mods that are not installed
    // are always listed.
    if (mod.installed && !qel_mod_package_usable(model->mods_provider, mod.package_id)) continue;
    // A status containing "image" on a missing mod triggers the different-dump warning below.
    if (!mod.installed && strstr(mod.status, "image")) other_dump = true;
    GuestPlanRow(model, theme, service, i, mod, downloads);
  }
  // Tests the service's count, not the rows drawn. If every row is filtered out, the list is blank
  // with no message.
  if (count == 0) ColoredText(theme, kMuted, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
  ImGui::EndChild();

  // missing comes from the service, not from the rows drawn above.
  if (missing > 0) {
    Spacer(6.0f);
    char line[320];
    snprintf(line, sizeof(line), "%d mod(s) unavailable. The match cannot start until they are.", missing);
    WrappedText(theme, kWarning, line);
    if (other_dump)
      WrappedText(theme, kWarning,
                  "One or more mods target a different dump of this game than yours. Downloading will not help "
                  "\xE2\x80\x94 the host and you need the same disc image.");
    if (downloads) {
      snprintf(line, sizeof(line),
               "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
               "that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods from a host "
               "you trust.",
               missing);
      WrappedText(theme, kMuted, line);
      // While an overall download is 0–99% done, a progress bar and Cancel replace the Download
      // button.
      if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar((float)progress / 100.0f, ImVec2(320.0f, 0.0f));
        ImGui::SameLine();
        if (Button("Cancel", ImVec2(100.0f, 0.0f)) && service->cancel_mod_downloads) service->cancel_mod_downloads(h);
      } else {
        const char* label = missing > 1 ? "Download All" : "Download";
        if (Button(label, ImVec2(200.0f, 0.0f))) {
          // A missing callback or a non-zero result counts as a failed start.
          if (!service->download_missing_mods || service->download_missing_mods(h) != 0) {
            snprintf(model->mods_status, sizeof(model->mods_status), "%s",
                     "The download did not start. Leave and re-join to be offered these mods, or install them "
                     "yourself.");
          } else {
            model->mods_status[0] = 0;
          }
        }
      }
    } else {
      WrappedText(theme, kMuted,
                  "This build cannot download mods from the host yet. Install them yourself to play. You can stay in "
                  "the lobby \xE2\x80\x94 the match simply will not start until every player has them.");
    }
    // Starts empty, so a callback that reports success but writes nothing shows no error line.
    char error[256] = "";
    if (service->mod_transfer_error && service->mod_transfer_error(h, error, sizeof(error)) && error[0]) {
      snprintf(line, sizeof(line), "Transfer failed: %s", error);
      WrappedText(theme, kWarning, line);
    }
  } else if (count > 0) {
    Spacer(6.0f);
    ColoredText(theme, kSuccess, "You have every mod this lobby needs.");
  }
}

}  // namespace

// Runs every frame. model->lobby_mods_open asks for the modal, and the modal is not opened while
// the built-in browser is open. BeginPopupModal returning false while the title-bar close cleared
// open drops the request.
void qel_lobby_mods_panel(LauncherModel* model, const QelTheme* theme, const NetplayService* service, bool is_host) {
  // Without a mods provider or a service there is nothing to show, and the dialog is never drawn.
  if (!model || !model->mods_provider || !service) return;
  const char* popup = "Lobby Mods";
  if (model->lobby_mods_open && !g_qel_builtin_browser.open && !ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
  bool open = true;
  if (!ImGui::BeginPopupModal(popup, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) model->lobby_mods_open = 0;
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
  if (is_host) {
    HostPlan(model, theme, service);
  } else {
    GuestPlan(model, theme, service);
  }
  if (model->mods_status[0]) WrappedText(theme, kWarning, model->mods_status);
  ImGui::PopTextWrapPos();
  Spacer(6.0f);
  // Also closes when lobby_mods_open was cleared elsewhere while the popup stayed open.
  if (Button("Close", ImVec2(120.0f, 0.0f)) || !model->lobby_mods_open) {
    model->lobby_mods_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  // Handles the title-bar close for a popup that was drawn this frame.
  if (!open) model->lobby_mods_open = 0;
}

// Prompts for game files that enabled mods need from the player's other games. Each row shows the
// file's label, mod, description and status, and a button to pick it.
void qel_lobby_mod_files_needed(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                                bool is_host) {
  if (!model) return;
  std::vector<MissingModFile> list = qel_lobby_missing_files(model, service);
  std::string key;
  // Key joins every missing file as "package/feature/resource;" in list order.
  for (const MissingModFile& file : list) key += file.package_id + "/" + file.feature_id + "/" + file.resource.id + ";";
  // The prompt comes back by itself only when the list grew; "Later" holds until then.
  if (key != g_qel_missing_files_key && key.size() > g_qel_missing_files_key.size()) g_qel_mod_files_prompt_open = 1;
  g_qel_missing_files_key = key;
  const char* popup = "Mod files needed";
  // With nothing missing, the prompt is withdrawn.
  if (list.empty()) g_qel_mod_files_prompt_open = 0;
  if (g_qel_mod_files_prompt_open && !g_qel_builtin_browser.open && !ImGui::IsPopupOpen(popup))
    ImGui::OpenPopup(popup);
  bool open = g_qel_mod_files_prompt_open != 0;
  if (!ImGui::BeginPopupModal(popup, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) g_qel_mod_files_prompt_open = 0;
    return;
  }
  // If the flag was cleared while the popup still existed, it closes this frame.
  if (!g_qel_mod_files_prompt_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
  ImGui::TextUnformatted(is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                   "them before you start the match."
                                 : "The host enabled mods that use files from your own copy of other games. Select "
                                   "them so the match can start.");
  Spacer(6.0f);
  for (const MissingModFile& file : list) {
    std::string scope = file.package_id + "/" + file.feature_id + "/" + file.resource.id;
    // Scope id keeps the buttons of identical-looking rows distinct.
    ImGui::PushID(scope.c_str());
    ImGui::Separator();
    ImGui::TextUnformatted(file.resource.label);
    ImGui::SameLine();
    std::string mod = "(" + file.mod_name + ")";
    ColoredText(theme, kMuted, mod.c_str());
    if (file.resource.description[0]) WrappedText(theme, kMuted, file.resource.description);
    ColoredText(theme, kWarning, file.resource.status[0] ? file.resource.status : "Not selected");
    // The label depends on whether a path is already set for the resource.
    bool pick = Button(file.resource.path[0] ? "Change file" : "Select file", ImVec2(0.0f, 0.0f));
    Observe(("pick:" + scope).c_str(), true);
    if (pick) qel_mod_pick_resource(model, file.package_id.c_str(), file.feature_id.c_str(), &file.resource, nullptr);
    ImGui::PopID();
  }
  ImGui::Separator();
  ImGui::PopTextWrapPos();
  Spacer(6.0f);
  if (Button("Later", ImVec2(120.0f, 0.0f))) {
    g_qel_mod_files_prompt_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  if (!open) g_qel_mod_files_prompt_open = 0;
}
