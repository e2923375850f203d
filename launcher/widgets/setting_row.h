// The common layout of a settings row: the label on the left in the muted colour with its hover
// help, and the cursor left where a control of the given width ends at the region's right edge.
#pragma once

#include "launcher/shell/theme.h"

void qel_setting_label(const char* label, const QelTheme* theme, float control_width);
// The hover help of a settings label, or null when it has none.
const char* qel_setting_help(const char* label);
