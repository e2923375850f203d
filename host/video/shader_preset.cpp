// GLSL shader presets: the preset reader, the GLSL source reader with #include and #pragma
// parameter, per-pass programs and framebuffers, look-up textures, the history ring, and the
// per-frame render through every pass. Everything stays within the 3.3 core profile.
#include "host/video/shader_preset.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/video/gl_functions.h"
#include "platform/platform_fs.h"

// Private to this file: the test support decodes PNGs with its own copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// An #include chain deeper than this is taken for a loop the path comparison could not see.
static const int kMaxIncludeDepth = 16;

// Texture coordinates follow the four positions: the last pass reads them so the picture, whose
// row 0 is its top, comes out the right way up.
static const float kPresetVertices[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
static const size_t kLastPassTexCoordOffset = 32;

// Column-major: x and y are doubled and shifted by -1, mapping the unit square 0..1 onto clip
// space -1..1.
static const float kMvpMatrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

// Codes for a pass texture's defined format. 0 is none of them, so a pass that was never defined
// always gets its storage made.
enum : uint8_t { kFormatRgba8 = 1, kFormatSrgb = 2, kFormatFloat = 3 };

static char* CopyText(const char* text) {
  char* copy = nullptr;
  text_assign_copy(&copy, text);
  return copy;
}

// The name relative to the folder of the file that names it (absolute names stay as they are).
static char* ResolveRelative(const char* referring_file, const char* name) {
  if (name[0] == '/') return CopyText(name);
  return text_path_with_file(referring_file, name);
}

// ---- Preset file ----

uint32_t ParseWrapMode(const char* text) {
  if (text_equals_nocase(text, "repeat")) return GL_REPEAT;
  // The core profile has no GL_CLAMP; clamping to the edge is what "clamp" asks for.
  if (text_equals_nocase(text, "clamp_to_edge") || text_equals_nocase(text, "clamp")) return GL_CLAMP_TO_EDGE;
  // Any other word, clamp_to_border or a misspelling alike, clamps to the border.
  return GL_CLAMP_TO_BORDER;
}

void AllocShaderPasses(ShaderPreset* preset, int32_t count) {
  preset->pass_count = count;
  // count + 1 entries, entry 0 being the frame. calloc leaves filter, scale types and flags at
  // zero, which means unset.
  preset->passes = static_cast<ShaderPass*>(std::calloc(size_t(count) + 1, sizeof(ShaderPass)));
  if (!preset->passes) text_fatal("malloc failed");
  for (int32_t i = 0; i <= count; ++i) {
    ShaderPass* pass = &preset->passes[i];
    pass->scale_x = pass->scale_y = 1.0f;
    pass->wrap_mode = GL_CLAMP_TO_BORDER;
  }
}

ShaderParam* FindOrAddShaderParam(ShaderPreset* preset, const char* name) {
  // Names match exactly and case-sensitively; a repeated name returns the existing entry.
  for (int32_t i = 0; i < preset->param_count; ++i)
    if (std::strcmp(preset->params[i].name, name) == 0) return &preset->params[i];
  if (preset->param_count == preset->param_capacity) {
    // Capacity doubles from 8. Because the array may move, a pointer returned earlier stays good
    // only until the next addition.
    int32_t capacity = preset->param_capacity ? preset->param_capacity * 2 : 8;
    auto* grown = static_cast<ShaderParam*>(std::realloc(preset->params, size_t(capacity) * sizeof(ShaderParam)));
    if (!grown) text_fatal("malloc failed");
    preset->params = grown;
    preset->param_capacity = capacity;
  }
  ShaderParam* param = &preset->params[preset->param_count++];
  std::memset(param, 0, sizeof(*param));
  param->name = CopyText(name);
  // -1 in every pass slot means the parameter is unused there until LookupPassUniforms finds it.
  for (int32_t& location : param->location) location = -1;
  return param;
}

static uint8_t ParseScaleType(const char* value) {
  if (text_equals_nocase(value, "source")) return kScaleSource;
  if (text_equals_nocase(value, "viewport")) return kScaleViewport;
  if (text_equals_nocase(value, "absolute")) return kScaleAbsolute;
  return kScaleUnset;
}

// The pass number after a per-pass key name ("scale_x" + "0"), or -1 when the key is not of that
// form or names a pass the preset does not have.
static int32_t PassNumber(const char* key, const char* name, int32_t pass_count) {
  const char* digits = text_skip_prefix(key, name);
  // With 3 passes and the name scale_x, scale_x1 gives 1 and scale_x12 stops at 12 >= 3 with -1.
  // scale_type_x0 under scale_type leaves _x0, which is no digit, so the later scale_type_x test
  // takes it. Stopping once the number reaches the count also keeps it from overflowing.
  if (!digits || *digits < '0' || *digits > '9') return -1;
  long number = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    number = number * 10 + (*digits - '0');
    if (number >= pass_count) return -1;
  }
  return *digits ? -1 : int32_t(number);
}

static bool ParsePassKey(ShaderPreset* preset, const char* path, const char* key, const char* value) {
  int32_t count = preset->pass_count;
  int32_t n;
  // n is the preset's zero-based pass number; entry n + 1 holds it.
  auto pass = [&](int32_t number) { return &preset->passes[number + 1]; };
  if ((n = PassNumber(key, "filter_linear", count)) >= 0) {
    pass(n)->filter = text_parse_bool(value, nullptr) ? GL_LINEAR : GL_NEAREST;
  } else if ((n = PassNumber(key, "scale_type", count)) >= 0) {
    pass(n)->scale_type_x = pass(n)->scale_type_y = ParseScaleType(value);
  } else if ((n = PassNumber(key, "scale_type_x", count)) >= 0) {
    pass(n)->scale_type_x = ParseScaleType(value);
  } else if ((n = PassNumber(key, "scale_type_y", count)) >= 0) {
    pass(n)->scale_type_y = ParseScaleType(value);
  } else if ((n = PassNumber(key, "scale", count)) >= 0) {
    // atof gives 0 for text that is not a number; ClampedSize later raises the resulting size to
    // 1.
    pass(n)->scale_x = pass(n)->scale_y = float(std::atof(value));
  } else if ((n = PassNumber(key, "scale_x", count)) >= 0) {
    pass(n)->scale_x = float(std::atof(value));
  } else if ((n = PassNumber(key, "scale_y", count)) >= 0) {
    pass(n)->scale_y = float(std::atof(value));
  } else if ((n = PassNumber(key, "shader", count)) >= 0) {
    std::free(pass(n)->shader_path);
    // A repeated shader key replaces the earlier path.
    pass(n)->shader_path = ResolveRelative(path, value);
  } else if ((n = PassNumber(key, "wrap_mode", count)) >= 0) {
    pass(n)->wrap_mode = ParseWrapMode(value);
  } else if ((n = PassNumber(key, "mipmap_input", count)) >= 0) {
    pass(n)->mipmap_input = uint8_t(text_parse_bool(value, nullptr));
  } else if ((n = PassNumber(key, "frame_count_mod", count)) >= 0) {
    pass(n)->frame_count_mod = std::atoi(value);
  } else if ((n = PassNumber(key, "float_framebuffer", count)) >= 0) {
    pass(n)->float_framebuffer = uint8_t(text_parse_bool(value, nullptr));
  } else if ((n = PassNumber(key, "srgb_framebuffer", count)) >= 0) {
    pass(n)->srgb_framebuffer = uint8_t(text_parse_bool(value, nullptr));
  } else if ((n = PassNumber(key, "alias", count)) >= 0) {
    // accepted and ignored
  } else {
    return false;
  }
  return true;
}

static bool ParseLutKey(ShaderPreset* preset, const char* path, const char* key, const char* value) {
  for (int32_t i = 0; i < preset->lut_count; ++i) {
    ShaderLut* lut = &preset->luts[i];
    const char* rest = text_skip_prefix(key, lut->name);
    // Each LUT name is tried as a prefix. The key equal to the name sets the path, known suffixes
    // set options and an unknown suffix moves on. So with LUTs mask and mask_big, the key mask_big
    // is passed over by the first and sets the second's path.
    if (!rest) continue;
    if (!*rest) {
      std::free(lut->path);
      lut->path = ResolveRelative(path, value);
    } else if (std::strcmp(rest, "_wrap_mode") == 0) {
      lut->wrap_mode = ParseWrapMode(value);
    } else if (std::strcmp(rest, "_mipmap") == 0) {
      lut->mipmap = uint8_t(text_parse_bool(value, nullptr));
    } else if (std::strcmp(rest, "_linear") == 0) {
      lut->filter = text_parse_bool(value, nullptr) ? GL_LINEAR : GL_NEAREST;
    } else {
      continue;
    }
    return true;
  }
  return false;
}

bool ParseShaderPreset(ShaderPreset* preset, const char* path) {
  char* text = text_read_file(path, nullptr);
  if (!text) return false;
  char* cursor = text;
  int line_number = 0;
  while (char* line = text_next_line(&cursor)) {
    ++line_number;
    if (!*line) continue;
    char* key = line;
    char* value = text_split_key_value(line);
    if (!value) {
      std::fprintf(stderr, "%s:%d: Expecting key=value\n", path, line_number);
      continue;
    }
    // A quoted value loses its opening quote and everything from the closing quote on.
    if (*value == '"') {
      ++value;
      if (char* quote = std::strchr(value, '"')) *quote = '\0';
    }
    // The first key=value line must be shaders with a count from 1 to kShaderMaxPasses; otherwise
    // reading stops and the preset is refused.
    if (preset->pass_count == 0) {
      char* end = nullptr;
      long count = std::strcmp(key, "shaders") == 0 ? std::strtol(value, &end, 10) : 0;
      if (count < 1 || count > kShaderMaxPasses) {
        std::fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, line_number);
        break;
      }
      AllocShaderPasses(preset, int32_t(count));
      continue;
    }
    if (ParsePassKey(preset, path, key, value)) continue;
    // Only the first textures line declares look-up textures. Empty names between semicolons are
    // skipped, and names beyond kShaderMaxLuts are dropped.
    if (std::strcmp(key, "textures") == 0 && preset->lut_count == 0) {
      char* names = value;
      while (char* name = text_next_token(&names, ';')) {
        if (!*name) continue;
        if (preset->lut_count == kShaderMaxLuts) break;
        ShaderLut* lut = &preset->luts[preset->lut_count++];
        *lut = ShaderLut{};
        lut->name = CopyText(name);
        lut->filter = GL_NEAREST;
        lut->wrap_mode = GL_CLAMP_TO_BORDER;
      }
      continue;
    }
    if (std::strcmp(key, "parameters") == 0) {
      char* names = value;
      while (char* name = text_next_token(&names, ';'))
        if (*name) FindOrAddShaderParam(preset, name);
      continue;
    }
    if (ParseLutKey(preset, path, key, value)) continue;
    bool is_param = false;
    for (int32_t i = 0; i < preset->param_count && !is_param; ++i) {
      if (std::strcmp(preset->params[i].name, key) != 0) continue;
      preset->params[i].value = float(std::atof(value));
      preset->params[i].set_by_preset = 1;
      is_param = true;
    }
    if (!is_param) std::fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, line_number, key);
  }
  std::free(text);
  // True only when a shaders line set the pass count; unknown keys never make it fail.
  return preset->pass_count > 0;
}

// ---- GLSL source ----

// #pragma parameter NAME "description" initial minimum maximum [step]
static void DeclareParameter(ShaderPreset* preset, char* words) {
  char* name = text_next_word(&words);
  // A null preset, which ReadShaderSource allows, ignores the declaration; an optional step value
  // is never read.
  if (!*name || !preset) return;
  text_next_word(&words);  // description
  float initial = float(std::strtod(text_next_word(&words), nullptr));
  float minimum = float(std::strtod(text_next_word(&words), nullptr));
  float maximum = float(std::strtod(text_next_word(&words), nullptr));
  ShaderParam* param = FindOrAddShaderParam(preset, name);
  // A value set by the preset file wins over the shader's initial value, but the range always
  // comes from the shader.
  if (!param->set_by_preset) param->value = initial;
  param->minimum = minimum;
  param->maximum = maximum;
}

// What the sources of one preset may read in all, every #include counted each time it is read, and
// the least one file read counts for: a preset whose includes multiply a large file is refused with
// the file named instead of costing minutes and gigabytes.
static const size_t kShaderSourceLimit = 4u << 20;
// Each read costs at least 1 KiB, so a tiny file included 4097 times exhausts the 4 MiB budget and
// is refused at that read.
static const size_t kShaderFileMinimumCharge = 1024;

static bool ReadShaderSourceNested(ShaderPreset* preset, const char* path, ByteBuffer* out, const char** open_files,
                                   int depth, size_t* bytes_read) {
  // open_files holds the paths being read, from the top file down to this depth; meeting one of
  // them again is a loop.
  for (int i = 0; i < depth; ++i) {
    if (std::strcmp(open_files[i], path) == 0) {
      std::fprintf(stderr, "%s: #include loop back to a file being read\n", path);
      return false;
    }
  }
  if (depth >= kMaxIncludeDepth) {
    std::fprintf(stderr, "%s: #include nested more than %d deep\n", path, kMaxIncludeDepth);
    return false;
  }
  uint8_t* bytes = nullptr;
  size_t length = 0;
  // The read is capped at what is left of the budget, so an oversized file is refused without
  // being loaded whole.
  const size_t left = *bytes_read < kShaderSourceLimit ? kShaderSourceLimit - *bytes_read : 0;
  PlatformReadStatus status = platform_read_regular_file(path, left, &bytes, &length);
  size_t charge = length > kShaderFileMinimumCharge ? length : kShaderFileMinimumCharge;
  // A file is refused when its charge exceeds what is left: with 500 bytes left, a 300-byte file
  // costs 1024 and is refused.
  if (status == kPlatformReadTooLarge || (status == kPlatformReadOk && charge > left)) {
    std::fprintf(stderr, "%s: the shader source with its #includes is larger than %zu MiB; not loaded\n", path,
                 kShaderSourceLimit >> 20);
    std::free(bytes);
    return false;
  }
  if (status != kPlatformReadOk) {
    std::fprintf(stderr, "Unable to read file '%s'\n", path);
    return false;
  }
  *bytes_read += charge;
  char* text = reinterpret_cast<char*>(bytes);
  // The path pointer is used only while this file is open; an included path is freed after its
  // nested read returns.
  open_files[depth] = path;
  bool ok = true;
  char* cursor = text;
  while (ok && cursor) {
    char* line = cursor;
    char* newline = std::strchr(line, '\n');
    if (newline) {
      *newline = '\0';
      cursor = newline + 1;
    } else {
      cursor = nullptr;
      // A last line without a newline is still processed unless it is empty.
      if (!*line) break;
    }
    while (*line == ' ' || *line == '\t') ++line;
    if (const char* rest = text_skip_prefix(line, "#include")) {
      char* words = const_cast<char*>(rest);
      char* name = text_next_word(&words);
      char* included = ResolveRelative(path, name);
      // A failing include ends this file's reading as well, and the failure passes up to the top.
      ok = ReadShaderSourceNested(preset, included, out, open_files, depth + 1, bytes_read);
      std::free(included);
      continue;
    }
    if (const char* rest = text_skip_prefix(line, "#pragma")) {
      char* words = const_cast<char*>(rest);
      char* probe = words;
      if (std::strcmp(text_next_word(&probe), "parameter") == 0) {
        DeclareParameter(preset, probe);
        continue;
      }
    }
    bytebuf_append(out, line, std::strlen(line));
    bytebuf_append(out, "\n", 1);
  }
  std::free(text);
  return ok;
}

bool ReadShaderSource(ShaderPreset* preset, const char* path, ByteBuffer* out) {
  const char* open_files[kMaxIncludeDepth];
  // The budget carries over between passes in preset->source_bytes_read, so the limit counts all
  // the passes of one preset together.
  size_t bytes_read = preset ? preset->source_bytes_read : 0;
  const bool ok = ReadShaderSourceNested(preset, path, out, open_files, 0, &bytes_read);
  if (preset) preset->source_bytes_read = bytes_read;
  return ok;
}

// ---- Programs ----

// Prints a failure ("Error") or a non-empty log of a success ("While"); true when it succeeded.
static bool ReportStatus(bool ok, const char* log, const char* what, const char* path) {
  // A compile or link that succeeded with warnings still prints its log, labelled While.
  if (!ok || log[0]) std::fprintf(stderr, "%s %s in file '%s':\n%s\n", ok ? "While" : "Error", what, path, log);
  return ok;
}

static bool CompileShaderProgram(ShaderPass* pass, GLenum type, const char* source, size_t length) {
  const char* version = "#version 330\n";
  size_t version_length = std::strlen(version);
  const char* body = source;
  size_t body_length = length;
  // GLSL needs #version first, so a source's own #version line stays in front with the defines
  // after it; other sources get #version 330. For a source starting "#version 130" and a newline,
  // the version part is 13 bytes and the body begins on the next line.
  if (length >= 8 && std::strncmp(source, "#version", 8) == 0) {
    const char* newline = static_cast<const char*>(std::memchr(source, '\n', length));
    version = source;
    version_length = newline ? size_t(newline - source) + 1 : length;
    body = source + version_length;
    body_length = length - version_length;
  }
  const char* defines =
      type == GL_VERTEX_SHADER ? "#define VERTEX\n#define PARAMETER_UNIFORM\n" : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  // The second part adds a newline when the version part lacks one, as when the whole source is a
  // single #version line.
  const char* parts[4] = {version, version_length && version[version_length - 1] != '\n' ? "\n" : "", defines, body};
  GLint lengths[4] = {GLint(version_length), GLint(std::strlen(parts[1])), GLint(std::strlen(defines)),
                      GLint(body_length)};
  // The same source is compiled once per stage; only the VERTEX or FRAGMENT define differs.
  GLuint shader = gl.glCreateShader(type);
  gl.glShaderSource(shader, 4, parts, lengths);
  gl.glCompileShader(shader);
  GLint status = 0;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  char log[257] = "";
  // The log is cut to 256 characters.
  gl.glGetShaderInfoLog(shader, 256, nullptr, log);
  char what[32];
  std::snprintf(what, sizeof(what), "compiling %s shader", type == GL_VERTEX_SHADER ? "vertex" : "fragment");
  if (!ReportStatus(status != 0, log, what, pass->shader_path)) {
    gl.glDeleteShader(shader);
    return false;
  }
  gl.glAttachShader(pass->program, shader);
  // Deleting after attaching keeps the shader alive with the program, which glDeleteProgram later
  // releases.
  gl.glDeleteShader(shader);
  return true;
}

static void LookupTextureUniforms(GLuint program, const char* prefix, int32_t number, PassInputUniforms* out) {
  char base[32];
  // Names are the prefix, then the number if any, then the suffix, as in Prev3Texture,
  // PassPrev2InputSize or OrigTexCoord. Each location is -1 when the program does not use it.
  if (number >= 0)
    std::snprintf(base, sizeof(base), "%s%u", prefix, unsigned(number));
  else
    std::snprintf(base, sizeof(base), "%s", prefix);
  char name[64];
  std::snprintf(name, sizeof(name), "%sTexture", base);
  out->texture = gl.glGetUniformLocation(program, name);
  std::snprintf(name, sizeof(name), "%sInputSize", base);
  out->input_size = gl.glGetUniformLocation(program, name);
  std::snprintf(name, sizeof(name), "%sTextureSize", base);
  out->texture_size = gl.glGetUniformLocation(program, name);
  std::snprintf(name, sizeof(name), "%sTexCoord", base);
  out->tex_coord = gl.glGetAttribLocation(program, name);
}

static bool UsesBlock(const PassInputUniforms& block) {
  return block.texture >= 0 || block.input_size >= 0 || block.texture_size >= 0 || block.tex_coord >= 0;
}

static void LookupPassUniforms(ShaderPreset* preset) {
  preset->history_depth = 0;
  for (int32_t i = 1; i <= preset->pass_count; ++i) {
    ShaderPass* pass = &preset->passes[i];
    GLuint program = pass->program;
    // The program is made current because glUniformMatrix4fv sets the current program's uniform;
    // MVPMatrix is set only here, once at load.
    gl.glUseProgram(program);
    GLint mvp = gl.glGetUniformLocation(program, "MVPMatrix");
    if (mvp >= 0) gl.glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvpMatrix);
    LookupTextureUniforms(program, "", -1, &pass->input);
    pass->output_size = gl.glGetUniformLocation(program, "OutputSize");
    pass->frame_count = gl.glGetUniformLocation(program, "FrameCount");
    pass->frame_direction = gl.glGetUniformLocation(program, "FrameDirection");
    pass->lut_tex_coord = gl.glGetAttribLocation(program, "LUTTexCoord");
    pass->vertex_coord = gl.glGetAttribLocation(program, "VertexCoord");
    LookupTextureUniforms(program, "Orig", -1, &pass->orig);
    LookupTextureUniforms(program, "Prev", -1, &pass->prev[0]);
    for (int32_t k = 1; k <= kShaderMaxPrev; ++k) LookupTextureUniforms(program, "Prev", k, &pass->prev[k]);
    // history_depth becomes the highest Prev index any pass uses, plus one: Prev alone gives 1,
    // and Prev2 gives 3.
    for (int32_t k = 0; k <= kShaderMaxPrev; ++k)
      if (UsesBlock(pass->prev[k]) && k + 1 > preset->history_depth) preset->history_depth = k + 1;
    for (int32_t j = 0; j < preset->pass_count; ++j) {
      LookupTextureUniforms(program, "Pass", j, &pass->pass[j]);
      LookupTextureUniforms(program, "PassPrev", j, &pass->pass_prev[j]);
    }
    for (int32_t t = 0; t < preset->lut_count; ++t)
      pass->lut[t] = gl.glGetUniformLocation(program, preset->luts[t].name);
    for (int32_t p = 0; p < preset->param_count; ++p)
      preset->params[p].location[i - 1] = gl.glGetUniformLocation(program, preset->params[p].name);
  }
  gl.glUseProgram(0);
}

static GLint MipmapFilter(uint32_t filter) {
  return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Largest LUT image file read, 64 MiB.
static const size_t kLutFileLimit = 64u << 20;

static void LoadLut(ShaderLut* lut) {
  gl.glGenTextures(1, &lut->texture);
  gl.glBindTexture(GL_TEXTURE_2D, lut->texture);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(lut->wrap_mode));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(lut->wrap_mode));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(lut->filter));
  // Sampling state is set before the image is read, so a LUT whose file fails still exists as a
  // texture without an image.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     lut->mipmap ? MipmapFilter(lut->filter) : GLint(lut->filter));
  if (lut->path) {
    int w = 0, h = 0, channels = 0;
    // Always four channels: grey images become RGBA (the core profile has no luminance format)
    // and every row is a whole number of words, so the upload never reads past the image.
    // Read through the regular-file check first: a FIFO or a device named as the image must not
    // block the output's set-up.
    uint8_t* bytes = nullptr;
    size_t length = 0;
    stbi_uc* pixels = nullptr;
    // stb_image takes an int length, which the INT32_MAX check guards.
    if (platform_read_regular_file(lut->path, kLutFileLimit, &bytes, &length) == kPlatformReadOk && length <= INT32_MAX)
      pixels = stbi_load_from_memory(bytes, int(length), &w, &h, &channels, 4);
    std::free(bytes);
    if (!pixels) {
      std::fprintf(stderr, "Unable to read PNG '%s'\n", lut->path);
    } else {
      // Alignment 1 for the upload, then back to the OpenGL default of 4.
      gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      stbi_image_free(pixels);
      if (lut->mipmap) gl.glGenerateMipmap(GL_TEXTURE_2D);
    }
  }
  gl.glBindTexture(GL_TEXTURE_2D, 0);
}

static void DeleteTexture(uint32_t* name) {
  // Zero names are skipped and the name is reset, so a second call does nothing.
  if (*name) gl.glDeleteTextures(1, name);
  *name = 0;
}

void FreeShaderPreset(ShaderPreset* preset) {
  if (!preset) return;
  // passes is still null when parsing failed before the shaders line.
  for (int32_t i = 0; preset->passes && i <= preset->pass_count; ++i) {
    ShaderPass* pass = &preset->passes[i];
    std::free(pass->shader_path);
    if (i == 0) continue;  // entry 0 borrows the backend's frame texture
    if (pass->program) gl.glDeleteProgram(pass->program);
    if (pass->framebuffer) gl.glDeleteFramebuffers(1, &pass->framebuffer);
    DeleteTexture(&pass->texture);
  }
  std::free(preset->passes);
  for (int32_t i = 0; i < preset->param_count; ++i) std::free(preset->params[i].name);
  std::free(preset->params);
  for (int32_t i = 0; i < preset->lut_count; ++i) {
    std::free(preset->luts[i].name);
    std::free(preset->luts[i].path);
    DeleteTexture(&preset->luts[i].texture);
  }
  // The history slots include the frame textures swapped into the ring by rendering.
  for (GlFrameTexture& slot : preset->history) DeleteTexture(&slot.name);
  if (preset->vertex_buffer) gl.glDeleteBuffers(1, &preset->vertex_buffer);
  if (preset->vertex_array) gl.glDeleteVertexArrays(1, &preset->vertex_array);
  std::free(preset);
}

static bool IsAssetPath(const char* path) { return text_skip_prefix(path, "assets/shaders/") != nullptr; }

static bool EndsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

static bool BuildPass(ShaderPreset* preset, int32_t index) {
  ShaderPass* pass = &preset->passes[index + 1];
  if (!pass->shader_path) {
    std::fprintf(stderr, "shader%d attribute missing\n", index);
    return false;
  }
  ByteBuffer source = {};
  if (!ReadShaderSource(preset, pass->shader_path, &source) || source.length == 0) {
    if (source.length == 0) std::fprintf(stderr, "Couldn't read shader in file '%s'\n", pass->shader_path);
    bytebuf_free(&source);
    return false;
  }
  pass->program = gl.glCreateProgram();
  bool ok = CompileShaderProgram(pass, GL_VERTEX_SHADER, reinterpret_cast<const char*>(source.data), source.length) &&
            CompileShaderProgram(pass, GL_FRAGMENT_SHADER, reinterpret_cast<const char*>(source.data), source.length);
  bytebuf_free(&source);
  if (!ok) return false;
  gl.glLinkProgram(pass->program);
  GLint status = 0;
  gl.glGetProgramiv(pass->program, GL_LINK_STATUS, &status);
  char log[257] = "";
  gl.glGetProgramInfoLog(pass->program, 256, nullptr, log);
  if (!ReportStatus(status != 0, log, "linking shader", pass->shader_path)) return false;
  gl.glGenFramebuffers(1, &pass->framebuffer);
  gl.glGenTextures(1, &pass->texture);
  return true;
}

ShaderPreset* LoadShaderPreset(const char* path) {
  char* resolved = nullptr;
  // Bundled paths are tried first under SDL's base path. When that file cannot be opened, the path
  // is used as given, relative to the working folder.
  if (IsAssetPath(path)) {
    // Bundled presets live beside the program; a copy in the working folder is the fallback.
    if (const char* base = SDL_GetBasePath()) {
      size_t n = std::strlen(base) + std::strlen(path) + 1;
      resolved = static_cast<char*>(std::malloc(n));
      if (!resolved) text_fatal("malloc failed");
      std::snprintf(resolved, n, "%s%s", base, path);
      if (platform_can_open(resolved)) path = resolved;
    }
  }
  auto* preset = static_cast<ShaderPreset*>(std::calloc(1, sizeof(ShaderPreset)));
  if (!preset) text_fatal("malloc failed");
  bool ok = true;
  // A bare .glsl file becomes a one-pass preset with default settings.
  if (EndsWith(path, ".glsl")) {
    AllocShaderPasses(preset, 1);
    preset->passes[1].shader_path = CopyText(path);
  } else if (!ParseShaderPreset(preset, path)) {
    std::fprintf(stderr, "Unable to read file '%s'\n", path);
    ok = false;
  }
  // resolved can go here because every path the preset keeps is a copy.
  std::free(resolved);
  // Building stops at the first pass that fails; the partly built preset is then freed and null
  // returned.
  for (int32_t i = 0; ok && i < preset->pass_count; ++i) ok = BuildPass(preset, i);
  if (!ok) {
    FreeShaderPreset(preset);
    return nullptr;
  }
  for (int32_t i = 0; i < preset->lut_count; ++i) LoadLut(&preset->luts[i]);
  // Values are held within the shader's range: 5 with a range of 0..1 becomes 1.
  for (int32_t i = 0; i < preset->param_count; ++i) {
    ShaderParam* param = &preset->params[i];
    if (param->value < param->minimum)
      param->value = param->minimum;
    else if (param->value > param->maximum)
      param->value = param->maximum;
  }
  // Done after linking, because uniform lookup needs the linked programs.
  LookupPassUniforms(preset);
  for (int32_t k = 0; k < preset->history_depth; ++k) {
    // The textures go to the top slots, where the first frame's Prev lookups land: at counter 0,
    // Prev k reads slot (0 - 1 - k) masked. Their zero width keeps them unbound until a frame
    // fills them. The masking takes kShaderHistorySlots as a power of two.
    GlFrameTexture* slot = &preset->history[kShaderHistorySlots - 1 - k];
    gl.glGenTextures(1, &slot->name);
    slot->width = slot->height = 0;
  }
  gl.glGenVertexArrays(1, &preset->vertex_array);
  gl.glGenBuffers(1, &preset->vertex_buffer);
  gl.glBindBuffer(GL_ARRAY_BUFFER, preset->vertex_buffer);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(kPresetVertices), kPresetVertices, GL_STATIC_DRAW);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  return preset;
}

// ---- Rendering ----

struct BindState {
  // Next free texture unit; each input a pass uses takes the next one.
  GLint next_unit;
  // Byte offset of the texture coordinates in the vertex buffer.
  size_t tex_coord_offset;
  // Attribute locations enabled for this draw, disabled again right after it.
  GLint enabled[64];
  int enabled_count;
};

static void EnableAttribute(BindState* state, GLint location, size_t offset) {
  if (location < 0) return;
  // Two packed floats per vertex, read from the bound vertex buffer at the given offset.
  gl.glVertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(offset));
  gl.glEnableVertexAttribArray(GLuint(location));
  if (state->enabled_count < int(sizeof(state->enabled) / sizeof(state->enabled[0])))
    state->enabled[state->enabled_count++] = location;
}

static void BindPassTexture(BindState* state, const PassInputUniforms& block, uint16_t width, uint16_t height,
                            uint32_t texture) {
  if (block.texture >= 0) {
    gl.glActiveTexture(GLenum(GL_TEXTURE0 + state->next_unit));
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glUniform1i(block.texture, state->next_unit);
    state->next_unit++;
  }
  if (block.input_size >= 0) gl.glUniform2f(block.input_size, float(width), float(height));
  // InputSize and TextureSize are equal, since pass textures are sized exactly to their picture.
  if (block.texture_size >= 0) gl.glUniform2f(block.texture_size, float(width), float(height));
  EnableAttribute(state, block.tex_coord, state->tex_coord_offset);
}

static void BindPassInputs(ShaderPreset* preset, int32_t i, BindState* state) {
  ShaderPass* pass = &preset->passes[i];
  const ShaderPass* previous = &preset->passes[i - 1];
  // The previous pass's output, or the frame for the first pass, is bound first, on unit 0 when
  // the program samples it.
  BindPassTexture(state, pass->input, previous->width, previous->height, previous->texture);
  if (pass->output_size >= 0) gl.glUniform2f(pass->output_size, float(pass->width), float(pass->height));
  if (pass->frame_count >= 0) {
    uint32_t count = preset->frame_counter;
    // A frame_count_mod of 0 or less leaves the count whole; with mod 4, frame 10 gives 2.
    if (pass->frame_count_mod > 0) count %= uint32_t(pass->frame_count_mod);
    gl.glUniform1i(pass->frame_count, GLint(count));
  }
  if (pass->frame_direction >= 0) gl.glUniform1i(pass->frame_direction, 1);
  EnableAttribute(state, pass->lut_tex_coord, state->tex_coord_offset);
  EnableAttribute(state, pass->vertex_coord, 0);
  const ShaderPass* frame = &preset->passes[0];
  BindPassTexture(state, pass->orig, frame->width, frame->height, frame->texture);
  for (int32_t k = 0; k <= kShaderMaxPrev && k < preset->history_depth; ++k) {
    // Prev k is the frame k + 1 presents back: frame_counter has not yet advanced, so Prev (k = 0)
    // reads slot counter - 1.
    const GlFrameTexture& slot = preset->history[(preset->frame_counter - 1 - uint32_t(k)) & (kShaderHistorySlots - 1)];
    if (slot.width) BindPassTexture(state, pass->prev[k], slot.width, slot.height, slot.name);
  }
  for (int32_t t = 0; t < preset->lut_count; ++t) {
    if (pass->lut[t] < 0) continue;
    gl.glActiveTexture(GLenum(GL_TEXTURE0 + state->next_unit));
    gl.glBindTexture(GL_TEXTURE_2D, preset->luts[t].texture);
    gl.glUniform1i(pass->lut[t], state->next_unit);
    state->next_unit++;
  }
  // Earlier outputs are bound both by number and by distance back. For i = 3, passes[1] is Pass1
  // and PassPrev2, and passes[2] is Pass2 and PassPrev1.
  for (int32_t k = 1; k < i; ++k) {
    const ShaderPass* source = &preset->passes[k];
    BindPassTexture(state, pass->pass[k], source->width, source->height, source->texture);
    BindPassTexture(state, pass->pass_prev[i - k], source->width, source->height, source->texture);
  }
  for (int32_t p = 0; p < preset->param_count; ++p)
    if (preset->params[p].location[i - 1] >= 0) gl.glUniform1f(preset->params[p].location[i - 1], preset->params[p].value);
  gl.glActiveTexture(GL_TEXTURE0);
}

// Truncated, then kept within 1..the largest texture: a scale of 0 would make an incomplete
// framebuffer and a huge absolute size would wrap in the 16-bit field.
static uint16_t ClampedSize(double size, GLint max_size) {
  // 0.5 gives 1 and 3.7 gives 3.
  if (!(size >= 1.0)) return 1;  // also NaN
  if (size >= double(max_size)) return uint16_t(max_size);
  return uint16_t(size);
}

static void DefinePassTexture(ShaderPass* pass) {
  uint8_t format = pass->srgb_framebuffer ? kFormatSrgb : pass->float_framebuffer ? kFormatFloat : kFormatRgba8;
  gl.glBindTexture(GL_TEXTURE_2D, pass->texture);
  // The texture is always bound, but its storage is remade only when its size or format changes.
  if (pass->defined_width == pass->width && pass->defined_height == pass->height && pass->defined_format == format)
    return;
  if (format == kFormatSrgb)
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, pass->width, pass->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  else if (format == kFormatFloat)
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, pass->width, pass->height, 0, GL_RGBA, GL_FLOAT, nullptr);
  else
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pass->width, pass->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  pass->defined_width = pass->width;
  pass->defined_height = pass->height;
  pass->defined_format = format;
}

void RenderShaderPreset(ShaderPreset* preset, GlFrameTexture* frame, const ViewportRect* rect, int window_w,
                        int window_h) {
  (void)window_w;
  // Entry 0 takes the caller's frame texture and size every frame.
  ShaderPass* entry0 = &preset->passes[0];
  entry0->texture = frame->name;
  entry0->width = frame->width;
  entry0->height = frame->height;
  GLint window_framebuffer = 0;
  // The window's framebuffer is saved so the last pass can draw into it and the state can be
  // restored afterwards.
  gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &window_framebuffer);
  GLint max_size = 4096;
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // The limit is kept within 1..65535 to fit the 16-bit size fields; a reported size below 1
  // counts as 4096.
  if (max_size < 1 || max_size > 65535) max_size = max_size < 1 ? 4096 : 65535;
  gl.glBindVertexArray(preset->vertex_array);
  gl.glBindBuffer(GL_ARRAY_BUFFER, preset->vertex_buffer);

  for (int32_t i = 1; i <= preset->pass_count; ++i) {
    ShaderPass* pass = &preset->passes[i];
    const ShaderPass* previous = &preset->passes[i - 1];
    bool last = i == preset->pass_count;
    // Unset scale types make the last pass fill the viewport and other passes scale their input.
    // For a 256x224 frame, a source pass with scale 2 is 512x448.
    auto size = [&](uint8_t type, float scale, int viewport, uint16_t previous_size) {
      switch (type) {
        case kScaleSource: return double(previous_size) * scale;
        case kScaleViewport: return double(viewport) * scale;
        case kScaleAbsolute: return double(scale);
        default: return last ? double(viewport) : double(previous_size) * scale;
      }
    };
    pass->width = ClampedSize(size(pass->scale_type_x, pass->scale_x, rect->w, previous->width), max_size);
    pass->height = ClampedSize(size(pass->scale_type_y, pass->scale_y, rect->h, previous->height), max_size);

    if (last) {
      gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(window_framebuffer));
      // OpenGL counts rows from the bottom: with a 720-row window and rect y 40, h 640, the
      // viewport starts at 720 - 40 - 640 = 40.
      gl.glViewport(rect->x, window_h - rect->y - rect->h, rect->w, rect->h);
    } else {
      DefinePassTexture(pass);
      if (pass->srgb_framebuffer) gl.glEnable(GL_FRAMEBUFFER_SRGB);
      gl.glViewport(0, 0, pass->width, pass->height);
      gl.glBindFramebuffer(GL_FRAMEBUFFER, pass->framebuffer);
      gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass->texture, 0);
    }

    gl.glActiveTexture(GL_TEXTURE0);
    // Sampling settings go on the input texture, the previous pass's output, just before this pass
    // reads it.
    gl.glBindTexture(GL_TEXTURE_2D, previous->texture);
    // An unset filter gives nearest sampling, except in the last pass, which follows the linear
    // filtering setting.
    uint32_t filter = pass->filter ? pass->filter : (last && g_video_settings.linear_filtering ? GL_LINEAR : GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    if (pass->mipmap_input) {
      gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MipmapFilter(filter));
      // Mipmaps of the input are regenerated on every frame, since its contents change each time.
      gl.glGenerateMipmap(GL_TEXTURE_2D);
    } else {
      gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    }
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(pass->wrap_mode));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(pass->wrap_mode));

    gl.glUseProgram(pass->program);
    BindState state = {};
    // The last pass reads the second half of kPresetVertices, past the eight position floats (32
    // bytes). Its flipped texture coordinates turn the top-first picture the right way up; inner
    // passes use coordinates equal to the positions.
    state.tex_coord_offset = last ? kLastPassTexCoordOffset : 0;
    BindPassInputs(preset, i, &state);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    for (int a = 0; a < state.enabled_count; ++a) gl.glDisableVertexAttribArray(GLuint(state.enabled[a]));
    // sRGB conversion is on only while a pass draws into an sRGB texture.
    if (!last && pass->srgb_framebuffer) gl.glDisable(GL_FRAMEBUFFER_SRGB);
  }

  gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(window_framebuffer));
  gl.glUseProgram(0);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glBindVertexArray(0);

  if (preset->history_depth > 0) {
    uint32_t counter = preset->frame_counter;
    // The frame just drawn goes to slot counter. The caller gets back the texture of the slot
    // history_depth frames old, no longer read, to upload the next frame into. For depth 1 at
    // counter 5, slot 5 keeps this frame and slot 4's texture returns, so the ring's texture count
    // never changes.
    preset->history[counter & (kShaderHistorySlots - 1)] = *frame;
    GlFrameTexture* reuse = &preset->history[(counter - uint32_t(preset->history_depth)) & (kShaderHistorySlots - 1)];
    *frame = *reuse;
    *reuse = GlFrameTexture{0, 0, 0};
  }
  // Advanced last, so during the passes Prev lookups count back from counter - 1.
  preset->frame_counter++;
}

// Untyped entry points for callers that do not see ShaderPreset.
void* ShaderPresetLoad(const char* path) { return LoadShaderPreset(path); }
void ShaderPresetFree(void* preset) { FreeShaderPreset(static_cast<ShaderPreset*>(preset)); }
void ShaderPresetRender(void* preset, GlFrameTexture* frame, const ViewportRect* rect, int window_w, int window_h) {
  RenderShaderPreset(static_cast<ShaderPreset*>(preset), frame, rect, window_w, window_h);
}
