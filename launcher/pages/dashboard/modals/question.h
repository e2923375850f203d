// The frame of the main window's modal questions, and one function per question.
#pragma once

#include "launcher/shell/theme.h"

struct LauncherModel;

namespace qel_window {

// Opens the popup while its flag is set and closes it from inside once the flag is clear; true
// while the body should be drawn (EndPopup follows).
bool question_begin(const char* name, bool flag);

// A question that starts a long rebuild job: explanation, warning, note, then start and cancel.
struct FmvQuestion {
  const char* name;
  const char* explanation;
  const char* warning;
  const char* note;
  const char* start_label;
  float start_width;
};
void fmv_question(LauncherModel* model, const QelTheme& theme, const FmvQuestion& question, bool flag,
                  void (*start)(LauncherModel*), void (*dismiss)(LauncherModel*));

// A question answered by "Cancel" or its confirming button.
struct YesNoQuestion {
  const char* name;
  const char* text;
  const char* confirm_label;
  float confirm_width;
};
void yes_no_question(LauncherModel* model, const YesNoQuestion& question, bool flag, void (*confirm)(LauncherModel*),
                     void (*dismiss)(LauncherModel*));

void fmv_optimize_question(LauncherModel* model, const QelTheme& theme);
void fmv_timing_question(LauncherModel* model, const QelTheme& theme);
void skip_launcher_question(LauncherModel* model);
void restore_defaults_question(LauncherModel* model);
void file_browser_modal(LauncherModel* model, const QelTheme* theme);

}  // namespace qel_window
