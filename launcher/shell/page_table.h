// The static table of the launcher's pages: each console profile lists which of them its dashboard,
// settings screen and controller screen show.
#pragma once

#include <cstdint>

#include "launcher/shell/theme.h"

struct LauncherModel;

struct LauncherPageRow {
  const char* id;  // null ends the table
  int32_t screen;  // 0 dashboard, 1 settings, 2 controller
  int32_t column_class;
  bool (*visible)(const LauncherModel* model);  // null: always
  void (*draw)(LauncherModel* model, const QelTheme* theme);
};

// The page table in force; null (no pages) until the settings pages are part of the program.
extern const LauncherPageRow* g_qel_page_table;
