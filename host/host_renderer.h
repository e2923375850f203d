// The Renderer setting through the renderer list.
#pragma once

#include <cstddef>
#include <cstdint>

// Applies the Renderer setting through the renderer list; returns the output method it chose.
int32_t HostApplyRendererSetting(void);

// The display label of the renderer the settings chose ("Vulkan", "Auto"), as the launcher lists it.
const char* HostRendererLabel(void);

// The error box's reason when the chosen renderer cannot start: what failed (`system_error`, may
// be empty) and how to choose another one. The choice stays saved, so the way back to the
// launcher's Settings is spelled out: with `skip_launcher` on it does not open by itself.
// `config_path` names the config.ini that holds the choice.
void HostRendererFailureReason(const char* label, const char* system_error, bool skip_launcher,
                               const char* config_path, char* out, size_t size);
