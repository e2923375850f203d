/*
 * Asks whether to skip the launcher on boot while skip_launcher_question is non-zero, sending the
 * confirm and Cancel answers to the launcher's confirm and dismiss calls.
 */
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/pages/dashboard/modals/question.h"

namespace qel_window {

namespace {

// The first string is also the popup name, so it must stay unique among the main window's popups.
constexpr YesNoQuestion kSkipLauncherQuestion = {
    "Skip the launcher on boot?",
    "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
    "\"SkipLauncher = 0\" in config.ini to bring it back.",
    "Skip on Boot",
    140.0f,
};

}  // namespace

void skip_launcher_question(LauncherModel* model) {
  yes_no_question(model, kSkipLauncherQuestion, model->skip_launcher_question != 0, launcher_skip_launcher_confirm,
                  launcher_skip_launcher_dismiss);
}

}  // namespace qel_window
