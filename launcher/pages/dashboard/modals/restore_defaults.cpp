/*
 * Asks whether to restore default settings while the model's restore_defaults_open is non-zero,
 * sending the confirm and Cancel answers to the launcher's restore and dismiss calls.
 */
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/pages/dashboard/modals/question.h"

namespace qel_window {

namespace {

// The first string is also the ImGui popup name that question_begin opens.
constexpr YesNoQuestion kRestoreDefaultsQuestion = {
    "Restore default settings?",
    "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are not "
    "changed.",
    "Restore Defaults",
    150.0f,
};

}  // namespace

void restore_defaults_question(LauncherModel* model) {
  yes_no_question(model, kRestoreDefaultsQuestion, model->restore_defaults_open != 0, launcher_restore_defaults,
                  launcher_restore_defaults_dismiss);
}

}  // namespace qel_window
