/*
 * Defines the texts and button of the question that offers to apply FMV timing and draws it
 * through fmv_question while model->fmv_timing_question is set. The start job is a pointer defined
 * here as null; launcher_fmv_timing_dismiss is the dismiss action passed along.
 */
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/dashboard/modals/question.h"

void (*g_qel_start_fmv_timing_job)(LauncherModel* model) = nullptr;

namespace qel_window {

namespace {

constexpr FmvQuestion kFmvTiming = {
    "Apply FMV Timing Opt?",
    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does "
    "not disable load-delay and does not run PGO training.",
    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
    "Both peers need the same load_charge_batch setting for matching rollback digests.",
    "Generate & rebuild",
    180.0f,
};

}  // namespace

void fmv_timing_question(LauncherModel* model, const QelTheme& theme) {
  fmv_question(model, theme, kFmvTiming, model->fmv_timing_question != 0, g_qel_start_fmv_timing_job,
               launcher_fmv_timing_dismiss);
}

}  // namespace qel_window
