# Background jobs, the toolchain, the generator run and the deferred rebuild.
tw_add_test(launcher_jobs_tests LABEL launcher
  SOURCES jobs/jobs_test.cpp jobs/codegen_project_test.cpp jobs/codegen_toolchain_test.cpp
          jobs/codegen_generate_test.cpp
  LIBS tw_launcher_jobs)
# The relaunch writes rom.cfg beside the program: a folder of its own keeps it away from the other
# launcher test programs, which check that nothing is left beside them.
set_target_properties(launcher_jobs_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/jobs")

# The setup wizard and the BIOS questions in a headless ImGui context.
tw_add_test(launcher_setup_wizard_tests LABEL launcher
  SOURCES jobs/setup_wizard_test.cpp
  LIBS tw_launcher_ui)

# The built program under Xvfb with a stub generator project: generate, rebuild and relaunch.
tw_add_test(launcher_rebuild_program_tests LABEL launcher
  SOURCES jobs/rebuild_program_test.cpp
  LIBS tw_launcher_jobs)
add_dependencies(launcher_rebuild_program_tests tw_fixtures thornwake tw_launcher_fonts)
target_compile_definitions(launcher_rebuild_program_tests PRIVATE TW_THORNWAKE_PATH="$<TARGET_FILE:thornwake>")

# The system page, the BIOS row and step, the disc verdict panel and the disc list.
tw_add_test(launcher_system_page_tests LABEL launcher
  SOURCES ui/system_page_test.cpp
  LIBS tw_launcher_ui)
