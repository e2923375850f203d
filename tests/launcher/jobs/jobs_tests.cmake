# Background jobs, the toolchain, the generator run and the deferred rebuild.
tw_add_test(launcher_jobs_tests LABEL launcher
  SOURCES jobs/jobs_test.cpp jobs/codegen_project_test.cpp jobs/codegen_toolchain_test.cpp
          jobs/codegen_generate_test.cpp
  LIBS tw_launcher_jobs)

# The setup wizard and the BIOS questions in a headless ImGui context.
tw_add_test(launcher_setup_wizard_tests LABEL launcher
  SOURCES jobs/setup_wizard_test.cpp
  LIBS tw_launcher_ui)
