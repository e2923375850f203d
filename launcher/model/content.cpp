#include "launcher/model/content.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "runtime/startup/launcher.h"
#include "services/text_compare.h"

namespace {

constexpr const char* kSbiNeedsDisc = "Select a supported disc first, then select its matching SBI file.";
// The serial a disc gets when nothing identifies it.
constexpr const char* kFallbackSerial = "SLUS-00000";

const char* FileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

bool IsDiscConsole(const LauncherModel* m) { return m->profile && m->profile->disc_console; }

bool EndsWithNocase(const char* text, const char* suffix) {
  size_t length = std::strlen(text), suffix_length = std::strlen(suffix);
  return length >= suffix_length && text_equals_nocase(text + length - suffix_length, suffix);
}

bool HasDriveLetter(const char* name) { return std::strlen(name) > 2 && name[1] == ':'; }

void ClearIdentity(LauncherModel* m) {
  m->disc_serial[0] = '\0';
  m->disc_region[0] = '\0';
  m->disc_identified = 0;
  m->disc_verdict = 0;
  m->disc_verdict2 = 0;
  m->disc_digest_valid = 0;
  m->disc_digest[0] = '\0';
  m->disc_message[0] = '\0';
  m->disc_further = 0;
}

// Attaches an SBI file to the selected disc; the image to select instead goes to path_out.
bool AttachSbi(LauncherModel* m, const char* disc_path, const char* sbi_path, char* path_out, size_t path_out_size) {
  m->error[0] = '\0';
  if (!disc_path[0] || !m->attach_sbi) {
    launcher_copy_text(m->error, sizeof m->error, kSbiNeedsDisc);
    return false;
  }
  char message[256] = "";
  path_out[0] = '\0';
  if (!m->attach_sbi(disc_path, sbi_path, path_out, path_out_size, message, sizeof message)) {
    message[sizeof message - 1] = '\0';
    if (message[0]) launcher_copy_text(m->error, sizeof m->error, message);
    return false;
  }
  path_out[path_out_size - 1] = '\0';
  return true;
}

// The first line of a file (at most 1,023 characters) without its line break; false when empty.
bool ReadFirstLine(const char* file, char* line, size_t line_size) {
  long got = platform_read_file_head(file, (uint8_t*)line, line_size - 1);
  if (got <= 0) return false;
  line[got] = '\0';
  line[std::strcspn(line, "\n")] = '\0';
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) line[--length] = '\0';
  return length > 0;
}

// A remembered-path file whose line names a file that opens.
bool ReadRememberedPath(const char* file, char* out, size_t out_size) {
  char line[1024];
  if (!ReadFirstLine(file, line, sizeof line) || !platform_can_open(line)) return false;
  if (std::strlen(line) >= out_size) return false;
  std::memcpy(out, line, std::strlen(line) + 1);
  return true;
}

// The file beside the executable: the name itself when it carries a folder or a drive.
bool BesideExecutable(const char* name, char* out, size_t out_size) {
  char dir[1024];
  if (std::strpbrk(name, "/\\") || HasDriveLetter(name) || !launcher_exe_dir(dir, sizeof dir)) {
    int n = std::snprintf(out, out_size, "%s", name);
    return n >= 0 && (size_t)n < out_size;
  }
  int n = std::snprintf(out, out_size, "%s/%s", dir, name);
  return n >= 0 && (size_t)n < out_size;
}

}  // namespace

bool launcher_is_sbi_file(const char* path) { return path && EndsWithNocase(path, ".sbi"); }

bool launcher_same_file_name(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  if (std::strcmp(a, b) == 0) return true;
  char left[128], right[128];
  launcher_copy_text(left, sizeof left, FileNamePart(a));
  launcher_copy_text(right, sizeof right, FileNamePart(b));
  return left[0] && text_equals_nocase(left, right);
}

bool launcher_has_expected_identity(const LauncherModel* m) {
  if (!m) return false;
  if (m->has_expected_crc32 || m->expected_sha256_count > 0 || m->expected_sha1_count > 0) return true;
  for (int32_t i = 0; i < m->identity_count; ++i)
    if (m->identities[i].is_build_rom) return true;
  return false;
}

void launcher_select_rom(LauncherModel* m, const char* path) {
  if (!m) return;
  const char* wanted = path ? path : "";
  if (m->rom_locked && std::strcmp(wanted, m->rom_path) != 0) return;
  m->error[0] = '\0';
  if (launcher_is_sbi_file(wanted)) {
    char disc[512];
    if (AttachSbi(m, m->rom_selected ? m->rom_path : "", wanted, disc, sizeof disc) && !launcher_is_sbi_file(disc))
      launcher_select_rom(m, disc);
    return;
  }
  launcher_copy_text(m->rom_path, sizeof m->rom_path, wanted);
  m->rom_selected = m->rom_path[0] ? 1 : 0;
  m->sha1[0] = '\0';
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';
  launcher_copy_text(m->file_name, sizeof m->file_name, m->rom_selected ? FileNamePart(m->rom_path) : "(none)");
  m->size_text[0] = '\0';
  m->crc_match = m->sha256_match = m->sha1_match = 0;
  m->verdict = kRomVerdictNone;
  m->sha256[0] = '\0';
  m->crc32[0] = '\0';
  m->identified_as[0] = '\0';
  m->advice[0] = '\0';

  uint64_t size = 0;
  if (m->rom_selected && platform_file_info(m->rom_path, &size, nullptr) && size > 0)
    std::snprintf(m->size_text, sizeof m->size_text, "%.2f MB (%ld Mbit)", (double)size / 1048576.0,
                  (long)(size * 8 / 1048576));
  if (!m->size_text[0]) launcher_copy_text(m->size_text, sizeof m->size_text, "--");

  launcher_disc_sync_selection(m);
  launcher_identify_disc(m);
  m->msu1_offer_pending = m->msu1_capable && m->msu1_patch_path && *m->msu1_patch_path && m->rom_selected &&
                                  m->crc_match && !m->msu1_patched_written
                              ? 1
                              : 0;
  // The verification may depend on the content.
  if (m->needs_bios && m->verify_bios_with_context) launcher_bios_refresh(m);
}

const char* launcher_rom_path_field(LauncherModel* m) { return m ? m->rom_path : ""; }

const char* launcher_chosen_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

// ---- Disc sets. ----

int32_t launcher_disc_number(const LauncherModel* m, int32_t index) {
  if (!m || !m->discs || index < 0 || index >= m->disc_count) return 0;
  int32_t number = m->discs[index].disc_number;
  return number > 0 ? number : index + 1;
}

const char* launcher_disc_path(const LauncherModel* m, int32_t index) {
  if (!m || !m->discs || index < 0 || index >= m->disc_count) return "";
  if (m->disc_paths[index][0]) return m->disc_paths[index];
  return qel_text(m->discs[index].default_path);
}

void launcher_disc_sync_selection(LauncherModel* m) {
  if (!m) return;
  if (!m->discs || m->disc_count <= 0) {
    m->selected_disc = -1;
    m->settings.disc_number = 0;
    return;
  }
  if (m->selected_disc < 0 || m->selected_disc >= m->disc_count) m->selected_disc = 0;
  if (m->rom_selected) {
    int32_t found = -1;
    for (int32_t i = 0; i < m->disc_count && found < 0; ++i)
      if (launcher_same_file_name(launcher_disc_path(m, i), m->rom_path)) found = i;
    if (found >= 0)
      m->selected_disc = found;
    else
      launcher_copy_text(m->disc_paths[m->selected_disc], sizeof m->disc_paths[0], m->rom_path);
  }
  m->settings.disc_number = launcher_disc_number(m, m->selected_disc);
}

void launcher_identify_disc(LauncherModel* m) {
  if (!m || !IsDiscConsole(m)) return;
  ClearIdentity(m);
  if (m->identify_disc) {
    if (!m->rom_selected) return;
    LauncherDiscIdentity identity;
    std::memset(&identity, 0, sizeof identity);
    // A disc the host could not identify stays unrecognised: the fallback below is only for
    // hosts without an identification of their own.
    if (!m->identify_disc(m->rom_path, &identity)) return;
    identity.serial[sizeof identity.serial - 1] = '\0';
    identity.region[sizeof identity.region - 1] = '\0';
    identity.digest[sizeof identity.digest - 1] = '\0';
    identity.message[sizeof identity.message - 1] = '\0';
    launcher_copy_text(m->disc_serial, sizeof m->disc_serial, identity.serial);
    launcher_copy_text(m->disc_region, sizeof m->disc_region, identity.region);
    m->disc_identified = identity.identified ? 1 : 0;
    m->disc_verdict = identity.verdict;
    m->disc_verdict2 = identity.verdict2;
    m->disc_digest_valid = identity.digest_valid;
    launcher_copy_text(m->disc_digest, sizeof m->disc_digest, identity.digest);
    launcher_copy_text(m->disc_message, sizeof m->disc_message, identity.message);
    m->disc_further = identity.further;
    if (identity.exit_request) {
      m->exit_requested = 1;
      m->action = kModelActionQuit;
    }
    return;
  }
  if (m->profile->fallback_disc_identify) {
    LauncherDiscIdentity identity;
    std::memset(&identity, 0, sizeof identity);
    if (m->profile->fallback_disc_identify(m, &identity)) return;
  }
  if (!m->rom_selected) return;
  launcher_copy_text(m->disc_serial, sizeof m->disc_serial, kFallbackSerial);
  launcher_copy_text(m->disc_region, sizeof m->disc_region, m->subtitle && *m->subtitle ? m->subtitle : "NTSC-U");
  m->disc_identified = 1;
  m->disc_verdict = 1;
}

// ---- Remembered paths. ----

bool launcher_exe_dir(char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  char module[1024];
  if (!launcher_module_path(module, sizeof module)) return false;
  char* cut = nullptr;
  for (char* p = module; *p; ++p)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut) return false;
  *cut = '\0';
  if (std::strlen(module) >= out_size) return false;
  std::memcpy(out, module, std::strlen(module) + 1);
  return true;
}

bool launcher_read_path_file(const char* name, char* out, size_t out_size) {
  if (!name || !*name || std::strlen(name) >= 1024 || !out || out_size == 0) return false;
  if (ReadRememberedPath(name, out, out_size)) return true;
  char beside[1100];
  return BesideExecutable(name, beside, sizeof beside) && ReadRememberedPath(beside, out, out_size);
}

void launcher_write_path_file(const char* folder, const char* name, const char* path) {
  if (!name || !*name) return;
  char file[1100];
  int n;
  if (folder && *folder) {
    char last = folder[std::strlen(folder) - 1];
    n = std::snprintf(file, sizeof file, "%s%s%s", folder, last == '/' || last == '\\' ? "" : "/", name);
  } else {
    n = std::snprintf(file, sizeof file, "%s", name);
  }
  if (n < 0 || (size_t)n >= sizeof file) return;
  if (!path || !*path) {
    std::remove(file);
    return;
  }
  // One path a line: a path holding a line break would be read back as another path.
  if (std::strpbrk(path, "\r\n")) {
    std::fprintf(stderr, "[launcher] not remembering a path that contains a line break in %s\n", file);
    return;
  }
  char line[1100];
  int length = std::snprintf(line, sizeof line, "%s\n", path);
  if (length < 0 || (size_t)length >= sizeof line) return;
  char error[160];
  if (!platform_publish_file(file, line, (size_t)length, error, sizeof error))
    std::fprintf(stderr, "[launcher] could not write %s: %s\n", file, error);
}

int32_t launcher_remembered_rom_path(const LauncherDescriptor* d, const char* incoming, char* out,
                                     size_t out_size) {
  const char* name = d && d->rom_path_file && *d->rom_path_file ? d->rom_path_file : "rom.cfg";
  if (incoming && *incoming && platform_can_open(incoming)) return 0;
  if (launcher_read_path_file(name, out, out_size)) return 1;
  if (!text_equals_nocase(FileNamePart(name), "rom.cfg") && launcher_read_path_file("rom.cfg", out, out_size))
    return 1;
  if (std::strcmp(name, "disc.cfg") != 0 && launcher_read_path_file("disc.cfg", out, out_size)) return 1;
  return 0;
}

void launcher_remember_rom_path(LauncherModel* m) {
  if (!m || m->jobs_offered || m->disc_count > 1 || IsDiscConsole(m) || !m->rom_path[0]) return;
  if (!platform_can_open(m->rom_path)) return;
  if (launcher_has_expected_identity(m) && m->verdict != kRomVerdictVerified) return;
  char absolute[1024];
  if (!launcher_full_path(m->rom_path, absolute, sizeof absolute)) return;
  const char* name = m->rom_path_file && *m->rom_path_file ? m->rom_path_file : "rom.cfg";
  launcher_write_path_file(nullptr, name, absolute);
  char dir[1024];
  if (std::strpbrk(name, "/\\") || HasDriveLetter(name) || !launcher_exe_dir(dir, sizeof dir))
    launcher_write_path_file(nullptr, name, absolute);
  else
    launcher_write_path_file(dir, name, absolute);
}
