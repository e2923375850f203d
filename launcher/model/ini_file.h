// The launcher's line-preserving INI rewriter: sets one key of one section and leaves every other
// line, comment and blank line as it was (line ends come back as LF).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What reading one of the launcher's small text files found.
enum class LauncherFileRead { kOk, kMissing, kRefused };
// The bound for config.ini and the other settings and binding files: the host reads no more.
constexpr size_t kLauncherTextFileLimit = (size_t)1 << 20;

// The whole file through the bounded reader: only a regular file of at most `limit` bytes is read,
// so a FIFO cannot block and a device cannot fill memory. kMissing only when nothing is at the
// path; a folder, pipe, device, oversized or unreadable file is kRefused with `why` (when given).
LauncherFileRead launcher_read_file(const std::string& path, size_t limit, std::string* text,
                                    std::string* why = nullptr);
// Whether a writer may replace the file at `path`: it is missing or reads as above. A file that is
// there but cannot be read is never replaced by one built without its contents.
bool launcher_file_replaceable(const std::string& path, size_t limit, std::string* why = nullptr);

// Sets `key` = `value` in [`section`] of the file at `path` (created when missing) and publishes
// the result whole, so a failed write leaves the old file intact. A section, key or value holding
// a control character (CR, LF, tab, ...) is refused: it could otherwise add lines to the file.
// A file that is there but cannot be read (a folder, pipe, device, a file larger than
// kLauncherTextFileLimit, no permission) is left as it is. Refusals and write failures are told on
// stderr; the result is true only when the file was written.
bool ini_set_key(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

// The rewrite itself, on the file's text: what ini_set_key writes for `old_text`.
std::string ini_set_key_text(const std::string& old_text, const std::string& section, const std::string& key,
                             const std::string& value);

// The file's lines split at '\n', a CR right before it (or at the very end of the file) dropped; a
// final '\n' gives no empty last line.
std::vector<std::string> ini_split_lines(const std::string& text);
