// Rows laid out from measured widths: an item that does not fit beside the last one starts a new
// line, and one wider than a whole line is given the line.
#include <imgui.h>

#include <algorithm>

#include "launcher/widgets/widgets.h"

float qel_row_next(float width, float spacing) {
  // After an item ImGui's cursor waits at the start of the next line: that line's room is known.
  float line_start = ImGui::GetCursorScreenPos().x;
  float line = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  float after = ImGui::GetItemRectMax().x + spacing;
  // Half a unit of slack: widths summed from measured text round a little either way.
  if (after + width <= line_start + line + 0.5f) {
    ImGui::SameLine(0.0f, spacing);
    return width;
  }
  return std::min(width, line);
}

float qel_row_next_right(float width, float spacing) {
  float used = qel_row_next(width, spacing);
  float x = ImGui::GetCursorPosX();
  float right = x + ImGui::GetContentRegionAvail().x - used;
  if (right > x) ImGui::SetCursorPosX(right);
  return used;
}

float qel_button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}
