/*
 * Fills the host's launcher seam g_host_launcher with the launcher's console, window, hosting and
 * codegen operations, then has the jobs, setup pages, file picker and ROM dialog install their own
 * seams. The two local wrappers adapt qel_run_window and qel_set_hosted to the host's signatures,
 * the second turning an int32 flag into a bool.
 */
#include "launcher/launcher_install.h"

#include "host/host_seams.h"
#include "launcher/jobs/codegen.h"
#include "launcher/jobs/jobs.h"
#include "launcher/model/console_profile.h"
#include "launcher/shell/native_picker.h"
#include "launcher/shell/run_window.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/setup/wizard.h"

namespace {

int32_t RunWindow(const char* title, LauncherSettings* settings, LauncherDescriptor* descriptor, const char* base_dir,
                  const char* initial_rom, char* rom_out, size_t rom_out_size) {
  return qel_run_window(title, settings, descriptor, base_dir, initial_rom, rom_out, rom_out_size);
}

void SetHosted(int32_t hosted) { qel_set_hosted(hosted != 0); }

}  // namespace

void launcher_install_host_ops(void) {
  g_host_launcher.set_console = launcher_descriptor_set_console;
  g_host_launcher.run_window = RunWindow;
  g_host_launcher.set_hosted = SetHosted;
  g_host_launcher.setup_codegen = codegen_setup_launcher;
  g_host_launcher.relaunch = codegen_relaunch;
  launcher_jobs_install();
  qel_setup_pages_install();
  qel_file_picker_install();
  qel_rom_dialog_install();
}
