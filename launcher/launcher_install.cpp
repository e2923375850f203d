#include "launcher/launcher_install.h"

#include "host/host_seams.h"
#include "launcher/jobs/codegen.h"
#include "launcher/jobs/jobs.h"
#include "launcher/model/console_profile.h"

void launcher_install_host_ops(void) {
  g_host_launcher.set_console = launcher_descriptor_set_console;
  g_host_launcher.setup_codegen = codegen_setup_launcher;
  g_host_launcher.relaunch = codegen_relaunch;
  launcher_jobs_install();
}
