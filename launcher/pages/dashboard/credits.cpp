/*
 * Draws the credits card: a bordered child that grows to fit its text, a section header, and the
 * model's credits text wrapped at the window edge in the theme's primary colour, with a fixed line
 * when that text is null or empty.
 */
#include <imgui.h>

#include "launcher/pages/dashboard/window_parts.h"
#include "launcher/widgets/widgets.h"

namespace qel_window {

void credits_page(const LauncherModel* model, const QelTheme& theme) {
  ImGui::BeginChild("credits_page", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("CREDITS");
  const char* credits = credits_text(model);
  ImGui::PushStyleColor(ImGuiCol_Text, color_of(theme, kPrimaryText));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted((credits && credits[0]) ? credits : "Credits have not been supplied for this title.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::EndChild();
}

}  // namespace qel_window
