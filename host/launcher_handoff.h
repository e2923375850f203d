// The launcher hand-off: the two records built before each run of the launcher window, and the
// settings taken back into the host's configuration afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/launcher_records.h"

struct RomIdentity;

// Fills both records from the host settings and the game descriptor (hosted: the launcher runs
// over the running game). The catalog copy, subtitle and shader texts stay valid until the next call.
void BuildLauncherDescriptor(LauncherSettings* settings, LauncherDescriptor* descriptor, const char* config_path,
                             int32_t hosted);
// Copies the launcher's choices back, rewrites config.ini and reloads the key and pad maps.
void ApplyLauncherSettings(const LauncherSettings* settings, const char* config_path);
// 1 when the row is the dump this build was made from: its SHA-256 is the descriptor's, or, when
// the descriptor has none, its SHA-1 is one of the accepted ones (hex compared without case).
int32_t RomIdentityMatches(const RomIdentity* row);
int32_t DescribeRomHeaderCallback(const uint8_t* data, size_t size, char* out, size_t out_size);

// The launcher's vsync encoding (1 on, 2 off, 3 adaptive) and the host's (0 off, 1 on, 2 adaptive).
int32_t LauncherVsyncFromHost(int32_t host_vsync);
uint8_t HostVsyncFromLauncher(int32_t launcher_vsync);
// Dead zone: the host's stick units (0..32767) and the launcher's percent.
int32_t DeadzonePercentFromHost(int32_t deadzone);
int32_t DeadzoneFromPercent(int32_t percent);
