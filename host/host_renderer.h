// The Renderer setting through the renderer list.
#pragma once

#include <cstdint>

// Applies the Renderer setting through the renderer list; returns the output method it chose.
int32_t HostApplyRendererSetting(void);
