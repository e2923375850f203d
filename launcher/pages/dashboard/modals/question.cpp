/*
 * Shared frame for the main window's modal questions. question_begin ties an ImGui popup's open
 * state to a model flag, and fmv_question and yes_no_question draw the body and pass the model to
 * the button callbacks. Each body function calls EndPopup only after question_begin returned true.
 */
#include "launcher/pages/dashboard/modals/question.h"

#include <imgui.h>

#include "launcher/pages/dashboard/window_parts.h"

namespace qel_window {

bool question_begin(const char* name, bool flag) {
  // The popup is opened only when it is not already open, so it is not reopened on every frame
  // while the flag stays set.
  if (flag && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  // A pivot of (0.5, 0.5) puts the window's centre on the viewport centre, applied only when the
  // popup appears.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  // The flag was cleared while the popup is still open, so the popup closes itself from inside and
  // no body is drawn.
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

void fmv_question(LauncherModel* model, const QelTheme& theme, const FmvQuestion& question, bool flag,
                  void (*start)(LauncherModel*), void (*dismiss)(LauncherModel*)) {
  if (!question_begin(question.name, flag)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted(question.explanation);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, color_of(theme, kWarning));
  ImGui::TextUnformatted(question.warning);
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, color_of(theme, kMutedText));
  ImGui::TextUnformatted(question.note);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  // When no start callback is given, the button is passed as disabled, and the null pointer is
  // never called.
  if (observed_button(question.start_label, ImVec2(question.start_width, 32.0f), start != nullptr)) start(model);
  ImGui::SameLine();
  // Cancel does not close the popup here; it closes on a later frame through question_begin, once
  // the flag passed in is false.
  if (observed_button("Cancel", ImVec2(100.0f, 32.0f))) dismiss(model);
  ImGui::EndPopup();
}

void yes_no_question(LauncherModel* model, const YesNoQuestion& question, bool flag, void (*confirm)(LauncherModel*),
                     void (*dismiss)(LauncherModel*)) {
  if (!question_begin(question.name, flag)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted(question.text);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // Unlike fmv_question, both answers close the popup right after their callback.
  if (observed_button("Cancel", ImVec2(120.0f, 0.0f))) {
    dismiss(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (observed_button(question.confirm_label, ImVec2(question.confirm_width, 0.0f))) {
    confirm(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace qel_window
