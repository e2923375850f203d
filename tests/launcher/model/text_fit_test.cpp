// Front ellipsis with a fake measure: every UTF-8 character is 10 units wide, so widths are
// character counts and a split character would show up as a changed count.
#include "launcher/model/text_fit.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

float characters_times_ten(std::string_view text) {
  float width = 0;
  for (char c : text)
    if (((unsigned char)c & 0xC0) != 0x80) width += 10;
  return width;
}

bool is_valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(EllipsizeFront, ShortTextAndNoRoom) {
  struct Case {
    const char* text;
    float width;
    std::string expected;
  } const kCases[] = {
      {"abc", 30, "abc"},
      {"abcd", 30, kEllipsis + "cd"},
      {"abcd", 5, kEllipsis},
      {"", 0, ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 20, kEllipsis + "\xC3\xA9"},
  };
  for (const Case& c : kCases) EXPECT_EQ(qel_ellipsize_front(c.text, c.width, characters_times_ten), c.expected) << c.text;
}

TEST(EllipsizeFront, LongUtf8PathShowsItsEnd) {
  // 400 characters: a folder of two-, three- and four-byte characters, then the file name.
  std::string path = "/home/";
  const char* kPieces[] = {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x8E\xAE", "x"};
  for (int i = 0; characters_times_ten(path) < 3700; ++i) path += kPieces[i % 4];
  path += "/save/thornwake_game.srm";
  while (characters_times_ten(path) < 4000) path.insert(6, "d");
  ASSERT_EQ(characters_times_ten(path), 4000);
  ASSERT_GT(path.size(), 320u);

  std::string shown = qel_ellipsize_front(path, 200, characters_times_ten);
  EXPECT_TRUE(is_valid_utf8(shown));
  EXPECT_EQ(shown.rfind(kEllipsis, 0), 0u);
  EXPECT_EQ(characters_times_ten(shown), 200);
  // The end of the path, character for character.
  EXPECT_EQ(shown.substr(kEllipsis.size()), path.substr(path.size() - shown.size() + kEllipsis.size()));
  EXPECT_NE(shown.find("thornwake_game.srm"), std::string::npos);

  // Every width, up to nearly the whole path (far past 320 bytes), cuts between characters and
  // keeps the longest end that fits.
  for (float width = 10; width < 4000; width += 10) {
    std::string cut = qel_ellipsize_front(path, width, characters_times_ten);
    ASSERT_TRUE(is_valid_utf8(cut)) << width;
    ASSERT_EQ(characters_times_ten(cut), width);
    ASSERT_EQ(cut.substr(kEllipsis.size()), path.substr(path.size() - cut.size() + kEllipsis.size())) << width;
  }
}

}  // namespace
