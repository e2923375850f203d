// The launcher's line-preserving INI rewriter: sets one key of one section and leaves every other
// line, comment and blank line as it was (line ends come back as LF).
#pragma once

#include <string>
#include <vector>

// Sets `key` = `value` in [`section`] of the file at `path` (created when missing) and publishes
// the result whole, so a failed write leaves the old file intact. A section, key or value holding
// a control character (CR, LF, tab, ...) is refused: it could otherwise add lines to the file.
// Refusals and write failures are told on stderr; the result is true only when the file was
// written.
bool ini_set_key(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

// The rewrite itself, on the file's text: what ini_set_key writes for `old_text`.
std::string ini_set_key_text(const std::string& old_text, const std::string& section, const std::string& key,
                             const std::string& value);

// The file's lines split at '\n', a CR right before it (or at the very end of the file) dropped; a
// final '\n' gives no empty last line.
std::vector<std::string> ini_split_lines(const std::string& text);
