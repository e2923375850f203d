// GLSL shader presets for the OpenGL output: one .glsl file, or a preset chaining up to 20 passes
// with their own framebuffers, look-up textures, tunable parameters and a history of earlier
// frames.
#pragma once

#include <cstdint>

#include "host/config/text_util.h"
#include "host/video/output.h"

enum : int32_t { kShaderMaxPasses = 20, kShaderMaxLuts = 10, kShaderHistorySlots = 8, kShaderMaxPrev = 6 };

enum : uint8_t { kScaleUnset = 0, kScaleSource = 1, kScaleViewport = 2, kScaleAbsolute = 3 };

// Uniform and attribute locations of one input block ("<prefix>Texture", "InputSize",
// "TextureSize", "TexCoord"); -1 where the program has none.
struct PassInputUniforms {
  int32_t texture;
  int32_t input_size;
  int32_t texture_size;
  int32_t tex_coord;  // attribute
};

struct ShaderPass {
  char* shader_path;  // as written in the preset (resolved against the preset's folder)
  uint8_t scale_type_x, scale_type_y;
  uint8_t float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y;
  uint32_t wrap_mode;  // GL enum
  int32_t frame_count_mod;
  uint32_t program, framebuffer, texture;
  uint32_t filter;  // GL_NEAREST, GL_LINEAR, or 0 when unset
  uint16_t width, height;
  // The output texture's current definition, so it is defined anew only when it changes.
  uint16_t defined_width, defined_height;
  uint8_t defined_format;
  PassInputUniforms input;
  int32_t output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord;
  PassInputUniforms orig, prev[kShaderMaxPrev + 1];
  PassInputUniforms pass[kShaderMaxPasses], pass_prev[kShaderMaxPasses];
  int32_t lut[kShaderMaxLuts];
};

struct ShaderParam {
  char* name;
  uint8_t set_by_preset;
  float value, minimum, maximum;
  int32_t location[kShaderMaxPasses];
};

struct ShaderLut {
  char* name;
  char* path;
  uint32_t filter;
  uint32_t texture;
  uint32_t wrap_mode;
  uint8_t mipmap;
};

struct ShaderPreset {
  int32_t pass_count;
  ShaderPass* passes;  // pass_count + 1 entries; entry 0 stands for the uploaded frame
  ShaderParam* params;
  int32_t param_count, param_capacity;
  ShaderLut luts[kShaderMaxLuts];
  int32_t lut_count;
  uint32_t vertex_buffer;
  uint32_t vertex_array;
  uint32_t frame_counter;
  int32_t history_depth;
  GlFrameTexture history[kShaderHistorySlots];
  size_t source_bytes_read;  // by every pass's source with its #includes, bounded for the preset
};

// Null (after printing why) when the preset cannot be used; the output then stays plain.
ShaderPreset* LoadShaderPreset(const char* path);
void FreeShaderPreset(ShaderPreset* preset);
// Reads the preset file into a fresh preset; true when at least one pass was declared. Needs no GL.
bool ParseShaderPreset(ShaderPreset* preset, const char* path);
// Appends the GLSL text with includes resolved and #pragma parameter lines taken out (declaring
// their parameters on the preset, which may be null). False when a file cannot be read or the
// includes loop or nest too deep.
bool ReadShaderSource(ShaderPreset* preset, const char* path, ByteBuffer* out);
void AllocShaderPasses(ShaderPreset* preset, int32_t count);
ShaderParam* FindOrAddShaderParam(ShaderPreset* preset, const char* name);
uint32_t ParseWrapMode(const char* text);
// Renders the frame through every pass; the last one draws into the rectangle (from the
// window's top-left corner) of the framebuffer bound on entry.
void RenderShaderPreset(ShaderPreset* preset, GlFrameTexture* frame, const ViewportRect* rect, int window_w,
                        int window_h);

// The backend's hook slots.
void* ShaderPresetLoad(const char* path);
void ShaderPresetFree(void* preset);
void ShaderPresetRender(void* preset, GlFrameTexture* frame, const ViewportRect* rect, int window_w, int window_h);
