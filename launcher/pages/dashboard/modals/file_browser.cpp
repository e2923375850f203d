/*
 * Shows the built-in file browser as a centred modal whenever the page ops report it open; nothing
 * happens unless both browser callbacks exist. The popup is opened again whenever it is needed but
 * not open, is 720 wide with automatic height, and its contents come from the browser callback.
 */
#include <imgui.h>

#include "launcher/pages/dashboard/modals/question.h"
#include "launcher/shell/shell_seams.h"

namespace qel_window {

// The file picker's built-in browser, drawn as a modal while it is open.
void file_browser_modal(LauncherModel* model, const QelTheme* theme) {
  if (!g_qel_page_ops.builtin_browser_open || !g_qel_page_ops.builtin_browser_modal) return;
  if (!g_qel_page_ops.builtin_browser_open(model)) return;
  const char* name = "##builtin_picker_modal";
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f));
  if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    g_qel_page_ops.builtin_browser_modal(model, theme, true);
    ImGui::EndPopup();
  }
}

}  // namespace qel_window
