/*
 * Defines the texts and button of the question that offers to optimise FMV playback and draws it
 * through fmv_question while model->fmv_optimize_question is set. The start job is a pointer
 * defined here as null; launcher_fmv_optimize_dismiss is what the question calls to dismiss.
 */
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/dashboard/modals/question.h"

void (*g_qel_start_fmv_optimize_job)(LauncherModel* model) = nullptr;

namespace qel_window {

namespace {

constexpr FmvQuestion kFmvOptimize = {
    "Optimize FMV Playback?",
    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
    "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
    "the setup wizard is not run.",
    "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
    "Each peer may run this independently for rollback netplay. Digests must still match.",
    "Start training",
    160.0f,
};

}  // namespace

// The flag is turned into a bool for fmv_question; the same routine serves both FMV questions,
// which differ only in table, flag and callbacks.
void fmv_optimize_question(LauncherModel* model, const QelTheme& theme) {
  fmv_question(model, theme, kFmvOptimize, model->fmv_optimize_question != 0, g_qel_start_fmv_optimize_job,
               launcher_fmv_optimize_dismiss);
}

}  // namespace qel_window
