// The code-generation state the project, toolchain and generator files share. The job callbacks
// use it one job at a time; set-up and relaunch use it on the main thread while no job runs.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "launcher/jobs/codegen.h"

struct CodegenState {
  CodegenProject project = {};
  std::string root, cli, python, cmake, build_dir, exe_path, display_name, config_folder, output_folder,
      funcs_header, target, exe_dir, pack;
  bool ready = false;
  bool header_option = false;
  bool config_roots = false;
  bool rebuild_scheduled = false;
  std::vector<std::string> base_env;   // the copy taken on the main thread
  std::vector<std::string> child_env;  // base_env with the pack's variables
  std::string asset_url;
  std::string latest_url;
  std::string asset_sha256;
  // The generator run.
  std::FILE* log = nullptr;
  std::string log_path;
  std::deque<std::string> error_lines;  // the last six, oldest first
  std::string hint;
};

CodegenState& codegen_state(void);

std::string codegen_path_join(const std::string& a, const std::string& b);
bool codegen_is_file(const std::string& path);
bool codegen_is_folder(const std::string& path);
bool codegen_mkdir_p(const std::string& path);
// The value of NAME in an environment list; null when absent.
const char* codegen_env_lookup(const std::vector<std::string>& env, const char* name);
// An executable in the children's PATH; "" when none.
std::string codegen_find_program(const char* name);
// Runs argv (argv[0] a full path) with the children's environment and waits; false only when it
// could not start. *exit_code is the child's code (-1 when it did not exit normally).
bool codegen_run_command(const std::vector<std::string>& argv, const char* working_dir, int* exit_code);
// Copies a text into a caller's fixed buffer (cut to fit).
void codegen_copy(char* out, size_t size, const std::string& text);
