/*
 * Tests the text helpers used by the config reader. The line, token and word splitters cut a
 * mutable buffer in place and advance a char* cursor. The tests also cover boolean parsing, prefix
 * and case-insensitive matching, building a sibling path, owned string copies, whole-file reads
 * with errno, growable buffers, and copying lines into a fixed buffer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/config/text_util.h"
#include "tests/support/test_support.h"

namespace {

// The text is taken by value, so the splitter writes its NULs into this copy. Each line is copied
// out before the next call.
std::vector<std::string> lines_of(std::string text) {
  std::vector<std::string> lines;
  char* cursor = text.data();
  while (char* line = text_next_line(&cursor)) lines.push_back(line);
  return lines;
}

TEST(TextUtil, NextLineCutsCommentsAndBlanks) {
  // Text after '#' is dropped, leading and trailing blanks and the CR are trimmed, and an empty
  // line still comes back as "".
  EXPECT_EQ(lines_of("  a = 1 # note\r\n\t[KeyMap]#x\n\nlast \t"),
            (std::vector<std::string>{"a = 1", "[KeyMap]", "", "last"}));
  // A null cursor gives null, not a crash.
  char* none = nullptr;
  EXPECT_EQ(text_next_line(&none), nullptr);
}

TEST(TextUtil, TokensWordsAndKeyValues) {
  std::string list = " F1, Shift+F2 ,F3";
  char* cursor = list.data();
  EXPECT_STREQ(text_next_token(&cursor, ','), "F1");
  // The blank before the token is skipped, but the one before the comma stays.
  EXPECT_STREQ(text_next_token(&cursor, ','), "Shift+F2 ");
  EXPECT_STREQ(text_next_token(&cursor, ','), "F3");
  // After the last token the cursor becomes null, and any further call returns null.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(text_next_token(&cursor, ','), nullptr);

  // Quotes group words with spaces, and an unclosed quote runs to the end of the text. At the end
  // the call gives "", not null.
  std::string words = "  \"my file.ini\" plain\t\"open";
  cursor = words.data();
  EXPECT_STREQ(text_next_word(&cursor), "my file.ini");
  EXPECT_STREQ(text_next_word(&cursor), "plain");
  EXPECT_STREQ(text_next_word(&cursor), "open");
  EXPECT_STREQ(text_next_word(&cursor), "");

  std::string line = "Volume \t=  75";
  // The key is cut in place at its trailing blanks, and the value starts past the '=' and its
  // blanks.
  char* value = text_split_key_value(line.data());
  EXPECT_STREQ(line.c_str(), "Volume");
  EXPECT_STREQ(value, "75");
  std::string no_equals = "Volume 75";
  EXPECT_EQ(text_split_key_value(no_equals.data()), nullptr);
}

TEST(TextUtil, BooleansAndCaseFolding) {
  struct Case {
    const char* text;
    int ok;
    uint8_t value;
  };
  // Only the listed spellings parse, in any case, and "2", "yes!", "" and "true " are rejected. A
  // failed parse must leave the sentinel 7 in place.
  const Case cases[] = {{"0", 1, 0},   {"1", 1, 1},    {"TRUE", 1, 1}, {"False", 1, 0}, {"on", 1, 1},
                        {"OFF", 1, 0}, {"Yes", 1, 1},  {"no", 1, 0},   {"2", 0, 7},     {"yes!", 0, 7},
                        {"", 0, 7},    {"true ", 0, 7}};
  for (const Case& c : cases) {
    uint8_t value = 7;
    EXPECT_EQ(text_parse_bool(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // A null out-pointer still gets the parse result.
  EXPECT_EQ(text_parse_bool("yes", nullptr), 1);
  EXPECT_EQ(text_parse_bool("off", nullptr), 0);
  EXPECT_TRUE(text_equals_nocase("KeyMap", "keymap"));
  EXPECT_FALSE(text_equals_nocase("KeyMap", "keymaps"));
  EXPECT_STREQ(text_skip_prefix("!include x", "!include "), "x");
  // The plain prefix match is case sensitive, while the _nocase form is not.
  EXPECT_EQ(text_skip_prefix("!Include x", "!include "), nullptr);
  EXPECT_STREQ(text_skip_prefix_nocase("SourceP3", "sourcep"), "3");
  EXPECT_EQ(text_skip_prefix_nocase("Sour", "sourcep"), nullptr);
}

TEST(TextUtil, PathsAndOwnedCopies) {
  // The name after the last '/' or '\\' is replaced. A name without a separator becomes the new
  // file name alone. The result is freed with free.
  char* path = text_path_with_file("cfg/sub\\main.ini", "other.ini");
  EXPECT_STREQ(path, "cfg/sub\\other.ini");
  std::free(path);
  path = text_path_with_file("main.ini", "other.ini");
  EXPECT_STREQ(path, "other.ini");
  std::free(path);
  char* slot = nullptr;
  text_assign_copy(&slot, "one");
  text_assign_copy(&slot, "two");
  EXPECT_STREQ(slot, "two");
  text_free(&slot);
  EXPECT_EQ(slot, nullptr);
}

TEST(TextUtil, ReadFileWholeOrNullWithTheReason) {
  std::string dir = tw_test::make_temp_dir("textread");
  std::string path = dir + "/f.bin";
  std::string content(10000, 'q');
  // The NUL byte placed early in the content shows the read goes by length, and the result also
  // gets a NUL just past its end.
  content[5] = '\0';
  tw_test::write_text(path, content);
  size_t length = 0;
  char* text = text_read_file(path.c_str(), &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, content.size());
  EXPECT_EQ(std::string(text, length), content);
  EXPECT_EQ(text[length], '\0');
  std::free(text);
  // Both failures give null with errno set: ENOENT for a missing file and some other code for a
  // directory.
  EXPECT_EQ(text_read_file((dir + "/missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(text_read_file(dir.c_str(), nullptr), nullptr);
  EXPECT_NE(errno, ENOENT);
}

TEST(TextUtil, Buffers) {
  TextBuffer text = {};
  TextBufferAppend(&text, "abc");
  TextBufferAppend(&text, std::string(100, 'd').c_str());
  EXPECT_EQ(text.length, 103u);
  EXPECT_EQ(std::string(text.data), "abc" + std::string(100, 'd'));
  TextBufferFree(&text);
  ByteBuffer bytes = {};
  for (int i = 0; i < 100; ++i) bytebuf_append(&bytes, &i, 1);
  EXPECT_EQ(bytes.length, 100u);
  EXPECT_EQ(bytes.data[99], 99);
  bytebuf_free(&bytes);
}

// Bounded lines: each '\n' ends one, a longer line keeps only its start, and the text need not end
// in a newline nor stop at a NUL.
TEST(TextUtil, BoundedLinesCutLongLinesAndSkipTheirRest) {
  // A 6-byte buffer holds five characters and the terminator, so the 12-character line becomes
  // "xxxxx". The last line copies the bytes after the NUL as well, but std::string stops at it.
  // pos ending at text.size() shows every byte was consumed.
  const std::string text = std::string("ab\n") + std::string(10, 'x') + "yz\n\nlast" + std::string(1, '\0') + "!";
  char line[6];
  size_t pos = 0;
  std::vector<std::string> lines;
  while (text_next_bounded_line(text.data(), text.size(), &pos, line, sizeof line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "xxxxx", "", "last"}));
  EXPECT_EQ(pos, text.size());
}

}  // namespace
