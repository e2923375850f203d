/*
 * Shortens text from the front. It tries each cut at a UTF-8 character start, left to right, and
 * returns the first ellipsis-plus-tail the caller's measure accepts, so the longest fitting tail
 * wins.
 */
#include "launcher/model/text_fit.h"

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Bytes of the form 10xxxxxx continue a multi-byte UTF-8 character, so cutting before one would
// split that character.
bool is_continuation_byte(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

}  // namespace

std::string qel_ellipsize_front(std::string_view text, float max_width, const TextMeasure& measure) {
  if (measure(text) <= max_width) return std::string(text);
  std::string candidate;
  for (size_t cut = 1; cut < text.size(); ++cut) {
    if (is_continuation_byte(text[cut])) continue;
    candidate.assign(kEllipsis);
    candidate.append(text.substr(cut));
    if (measure(candidate) <= max_width) return candidate;
  }
  return std::string(kEllipsis);
}
