/*
 * Draws the main window's modal questions once per frame, in a fixed order, and draws none of them
 * while the prepare worker is running.
 */
#include <imgui.h>

#include "launcher/pages/dashboard/modals/question.h"
#include "launcher/pages/dashboard/window_parts.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/prepare_worker.h"
#include "launcher/shell/shell_seams.h"

namespace qel_window {

void modals(LauncherModel* model, const QelTheme* theme) {
  const PrepareWorker* worker = g_qel_prepare_worker;
  // Nothing is begun while a prepare job runs, so no question, wizard or browser popup can be
  // drawn over it.
  if (worker && worker->running) return;
  const QelTheme& t = current_theme(theme);
  call_page(g_qel_page_ops.setup_wizard, model, theme);
  call_page(g_qel_page_ops.bios_switch_modal, model, theme);
  call_page(g_qel_page_ops.bios_warning_modal, model, theme);
  fmv_optimize_question(model, t);
  fmv_timing_question(model, t);
  file_browser_modal(model, theme);
  skip_launcher_question(model);
  call_page(g_qel_page_ops.netplay_dialogs, model, theme);
  restore_defaults_question(model);
}

}  // namespace qel_window
