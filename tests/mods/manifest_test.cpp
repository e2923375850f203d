// The manifest parser: one table of manifest texts, each accepted with its fields or refused with
// its exact message and line; then the value syntaxes and the records' defaults.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/mods/mods_test_support.h"

namespace {

using mods_test::manifest;

// One row of the table that TableOfManifests runs: a name for SCOPED_TRACE, the whole manifest
// text, and either the exact error message the parser must return or an empty string meaning the
// text must be accepted.
struct ParseCase {
  const char* name;
  std::string text;
  std::string error;  // empty: accepted
  // Called only for accepted rows, and only when set; refused rows pass nullptr because the
  // message alone is what they check.
  std::function<void(const ModManifest&)> check;
};

// Wraps a [[patch]] entry with a fixed feature and id in the helper's base manifest, so the rows
// that use it differ only in the file path.
std::string patch_manifest(const std::string& file) {
  return manifest("demo.pack", "1.0.0", "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"" + file + "\"\n");
}

std::string variant_manifest(const std::string& keys) {
  return manifest("demo.pack", "1.0.0", "[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"main\"\n" + keys);
}

std::string option_manifest(const std::string& keys) {
  return manifest("demo.pack", "1.0.0", "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Speed\"\n" + keys);
}

std::vector<ParseCase> Cases() {
  // One byte on either side of the 96-byte id limit that the package id and feature id rows test.
  const std::string id96(96, 'x'), id97(97, 'x');
  std::string pokes8, pokes9;
  // std::to_string(10 + i) writes the decimal digits 10 to 18 after "0x", so the pieces are hex
  // addresses 0x10 to 0x18. For i from 0 to 7 they go to pokes8 ("0x10=0,", up to "0x17=7,"), and
  // i = 8 gives "0x18=8,".
  for (int i = 0; i < 9; ++i) (i < 8 ? pokes8 : pokes9) += "0x" + std::to_string(10 + i) + "=" + std::to_string(i) + ",";
  // Nine pieces in all, one more than the eight-poke row accepts.
  pokes9 = pokes8 + pokes9;
  return {
      {"minimal manifest", manifest(), "",
       [](const ModManifest& m) {
         // The base manifest declares one feature. These checks pin the values the parser fills in
         // for it: group "General", and an empty directory when the manifest comes from text
         // rather than a file.
         EXPECT_EQ(m.format_version, 1u);
         EXPECT_EQ(m.id, "demo.pack");
         EXPECT_EQ(m.name, "Demo");
         ASSERT_EQ(m.features.size(), 1u);
         EXPECT_EQ(m.features[0].group, "General");
         EXPECT_TRUE(m.directory.empty());
       }},
      {"comments after a header and a value; a number sign inside quotes stays",
       manifest("demo.pack", "1.0.0", "[[feature]] # second\nid = \"f2\" # trailing\nname = \"A # B\"\n"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.features.at(1).name, "A # B"); }},
      {"escapes in strings", "author = \"q\\\"\\\\\\t\\n\"\n" + manifest(), "",
       [](const ModManifest& m) { EXPECT_EQ(m.author, "q\"\\\t\n"); }},
      {"unknown escape", "author = \"a\\qb\"\n", "invalid or unsupported manifest field 'author' on line 1", nullptr},
      {"backslash before the closing quote", "author = \"ab\\\"\n",
       "invalid or unsupported manifest field 'author' on line 1", nullptr},
      {"single-quoted name", "format_version = 1\nname = 'Demo'\n",
       "invalid or unsupported manifest field 'name' on line 2", nullptr},
      {"type without quotes", option_manifest("type = choice\n"),
       "invalid or unsupported manifest field 'type' on line 17", nullptr},
      {"type with a capital letter", option_manifest("type = \"Boolean\"\n"),
       "invalid or unsupported manifest field 'type' on line 17", nullptr},
      {"bare integer default 05 becomes 5", option_manifest("type = \"integer\"\nmax = 10\ndefault = 05\n"), "",
       [](const ModManifest& m) {
         // A bare integer is stored in normalized form ("05" becomes "5"), while the quoted row
         // below keeps its text as written. Kind 2 is the value stored for type "integer".
         EXPECT_EQ(m.options.at(0).default_value, "5");
         EXPECT_EQ(m.options[0].kind, 2u);
       }},
      {"quoted integer default 05 stays 05", option_manifest("type = \"integer\"\nmax = 10\ndefault = \"05\"\n"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.options.at(0).default_value, "05"); }},
      {"boolean default", option_manifest("default = true\n"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.options.at(0).default_value, "true"); }},
      {"integer default out of range", option_manifest("type = \"integer\"\nmax = 10\ndefault = 11\n"),
       "Speed is outside its allowed range", nullptr},
      {"resource size 0",
       manifest("demo.pack", "1.0.0", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nsize = 0\n"),
       "invalid or unsupported manifest field 'size' on line 17", nullptr},
      {"resource size -1",
       manifest("demo.pack", "1.0.0", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nsize = -1\n"),
       "invalid or unsupported manifest field 'size' on line 17", nullptr},
      {"format_version 2", "format_version = 2\n" + manifest().substr(18),
       "invalid or unsupported manifest field 'format_version' on line 1", nullptr},
      {"boot_entry in hex", variant_manifest("boot_entry = 0x8000\n"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.variants.at(0).boot_entry, 0x8000u); }},
      {"boot_entry quoted hex", variant_manifest("boot_entry = \"0x8000\"\n"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.variants.at(0).boot_entry, 0x8000u); }},
      {"boot_entry decimal", variant_manifest("boot_entry = 32768\n"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.variants.at(0).boot_entry, 0x8000u); }},
      {"boot_entry too large", variant_manifest("boot_entry = 0x1000000\n"),
       "invalid or unsupported manifest field 'boot_entry' on line 17", nullptr},
      {"boot_entry negative", variant_manifest("boot_entry = -1\n"),
       "invalid or unsupported manifest field 'boot_entry' on line 17", nullptr},
      {"selector_wram at its limits", variant_manifest("selector_wram = \"0x1FFFF=0xFF\"\n"), "",
       [](const ModManifest& m) {
         // 0x1FFFF is the largest address accepted (0x20000 is refused two rows down) and 0xFF the
         // largest value. With no name given, display_name and save_namespace both fall back to
         // the variant id "v".
         const ModVariant& v = m.variants.at(0);
         EXPECT_TRUE(v.has_selector_wram);
         EXPECT_EQ(v.selector_wram_address, 0x1FFFFu);
         EXPECT_EQ(v.selector_wram_value, 0xFF);
         EXPECT_EQ(v.display_name, "v");
         EXPECT_EQ(v.save_namespace, "v");
       }},
      {"selector_wram address 0x20000", variant_manifest("selector_wram = \"0x20000=1\"\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 17", nullptr},
      {"selector_wram without an equals sign", variant_manifest("selector_wram = \"0x100\"\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 17", nullptr},
      {"boot_pokes with an empty piece and a trailing comma", variant_manifest("boot_pokes = \"0x10=1, ,0x7E0020=2,\"\n"),
       "",
       [](const ModManifest& m) {
         // The blank piece " " and the piece after the trailing comma are skipped, which leaves
         // two pokes. The second keeps the full 24-bit address 0x7E0020.
         const ModVariant& v = m.variants.at(0);
         ASSERT_EQ(v.boot_pokes.size(), 2u);
         EXPECT_EQ(v.boot_pokes[1].address, 0x7E0020u);
         EXPECT_EQ(v.boot_pokes[1].value, 2);
       }},
      {"eight boot pokes", variant_manifest("boot_pokes = \"" + pokes8 + "\"\n"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.variants.at(0).boot_pokes.size(), 8u); }},
      {"nine boot pokes", variant_manifest("boot_pokes = \"" + pokes9 + "\"\n"),
       "invalid or unsupported manifest field 'boot_pokes' on line 17", nullptr},
      {"plugin before its feature",
       manifest("demo.pack", "1.0.0", "[[plugin]]\nfeature = \"late\"\nid = \"p\"\n[[feature]]\nid = \"late\"\nname = \"L\"\n"),
       "plugin has an invalid feature or id", nullptr},
      {"plugin with neither key is ignored", manifest("demo.pack", "1.0.0", "[[plugin]]\n"), "",
       [](const ModManifest& m) { EXPECT_TRUE(m.features.at(0).plugins.empty()); }},
      {"plugin claims", manifest("demo.pack", "1.0.0", "[[plugin]]\nfeature = \"main\"\nid = \"p1\"\n[[plugin]]\nid = \"p2\"\nfeature = \"main\"\n"),
       "", [](const ModManifest& m) { EXPECT_EQ(m.features.at(0).plugins, (std::vector<std::string>{"p1", "p2"})); }},
      {"plugin with an invalid id", manifest("demo.pack", "1.0.0", "[[plugin]]\nfeature = \"main\"\nid = \"P\"\n"),
       "plugin has an invalid feature or id", nullptr},
      {"top-level key after the first header", manifest("demo.pack", "1.0.0", "author = \"late\"\n"),
       "invalid or unsupported manifest field 'author' on line 13", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF" + manifest(),
       "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1", nullptr},
      {"one resource id under two features",
       manifest("demo.pack", "1.0.0",
                "[[feature]]\nid = \"other\"\nname = \"O\"\n[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n"
                "[[external_rom]]\nfeature = \"other\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n"),
       "",
       [](const ModManifest& m) {
         // Both resources with id "r" are kept because they sit under different features. The
         // plain [[resource]] with no format gets the pattern "*", the description "Owner
         // resource" and required. The [[external_rom]] with format "folder" gets no patterns.
         ASSERT_EQ(m.resources.size(), 2u);
         EXPECT_EQ(m.resources[0].file_patterns, "*");
         EXPECT_EQ(m.resources[0].file_description, "Owner resource");
         EXPECT_TRUE(m.resources[0].required);
         EXPECT_EQ(m.resources[1].file_patterns, "");
       }},
      {"n64 resource picker texts",
       manifest("demo.pack", "1.0.0", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"n64\"\n"), "",
       [](const ModManifest& m) {
         // The format alone supplies the file picker's patterns and description; the manifest
         // gives neither.
         EXPECT_EQ(m.resources.at(0).file_patterns, "*.z64,*.v64,*.n64");
         EXPECT_EQ(m.resources[0].file_description, "Nintendo 64 ROM");
       }},
      {"one variant id under two features",
       manifest("demo.pack", "1.0.0",
                "[[feature]]\nid = \"other\"\nname = \"O\"\n[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"m\"\n"
                "[[variant]]\nfeature = \"other\"\nid = \"v\"\nmodule = \"m\"\n"),
       "manifest has an invalid or duplicate variant", nullptr},
      {"choice default not among the choices",
       option_manifest("type = \"choice\"\ndefault = \"c\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"),
       "Speed has an unknown choice", nullptr},
      {"choice with an empty label",
       option_manifest("type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n"),
       "choice option has no valid choices", nullptr},
      {"option.choice before any option", manifest("demo.pack", "1.0.0", "[[option.choice]]\n"),
       "option.choice appears before option", nullptr},
      {"unsupported section", manifest("demo.pack", "1.0.0", "[[extras]]\n"), "unsupported manifest section [[extras]]",
       nullptr},
      {"single-bracket table", manifest("demo.pack", "1.0.0", "[feature.values]\n"), "invalid manifest line 13", nullptr},
      {"patch file with two dots", patch_manifest("a..b.ips"), "manifest has an invalid patch", nullptr},
      {"patch file from the root", patch_manifest("/a.ips"), "manifest has an invalid patch", nullptr},
      {"patch file with a backslash first", patch_manifest("\\\\a.ips"), "manifest has an invalid patch", nullptr},
      {"patch file with a drive", patch_manifest("C:a.ips"), "manifest has an invalid patch", nullptr},
      {"legacy patch accepted", patch_manifest("fix/a.ips"), "",
       [](const ModManifest& m) { EXPECT_EQ(m.patches.at(0).file, "fix/a.ips"); }},
      {"variant naming a missing source_rom", variant_manifest("source_rom = \"rom\"\n"),
       "variant 'v' names a source_rom that is not an external_rom of its feature", nullptr},
      {"variant naming a missing patch", variant_manifest("patch = \"p\"\n"),
       "variant 'v' names a patch that is not declared by its feature", nullptr},
      {"no target", "format_version = 1\nid = \"demo.pack\"\nversion = \"1.0.0\"\nname = \"Demo\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n",
       "manifest is missing required package fields", nullptr},
      {"upper-case target hash", manifest("demo.pack", "1.0.0", "", std::string(64, 'A')),
       "manifest has an invalid target", nullptr},
      {"duplicate feature", manifest("demo.pack", "1.0.0", "[[feature]]\nid = \"main\"\nname = \"Again\"\n"),
       "manifest has an invalid or duplicate feature", nullptr},
      {"resource with a bad shared key",
       manifest("demo.pack", "1.0.0", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nshared_key = \"A\"\n"),
       "manifest has an invalid shared resource key or sha256", nullptr},
      {"resource with a short sha1",
       manifest("demo.pack", "1.0.0", "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nnormalized_sha1 = \"ab\"\n"),
       "manifest has an invalid resource sha1", nullptr},
      // A version names a folder under the package's: it must stay one plain component.
      {"version escaping the mods root", manifest("demo.pack", "../../x"), "manifest has an invalid package version",
       nullptr},
      {"version dot", manifest("demo.pack", "."), "manifest has an invalid package version", nullptr},
      {"version dot dot", manifest("demo.pack", ".."), "manifest has an invalid package version", nullptr},
      {"version with a backslash", manifest("demo.pack", "1\\\\0"), "manifest has an invalid package version", nullptr},
      {"version with a tab", manifest("demo.pack", "1\\t0"), "manifest has an invalid package version", nullptr},
      {"version of 32 bytes", manifest("demo.pack", std::string(32, '1')), "manifest has an invalid package version",
       nullptr},
      {"version of 31 bytes", manifest("demo.pack", std::string(31, '1')), "",
       [](const ModManifest& m) { EXPECT_EQ(m.version.size(), 31u); }},
      {"id of 96 bytes", manifest(id96), "", [](const ModManifest& m) { EXPECT_EQ(m.id.size(), 96u); }},
      {"id of 97 bytes", manifest(id97), "manifest is missing required package fields", nullptr},
      {"feature id of 96 bytes", manifest("demo.pack", "1.0.0", "[[feature]]\nid = \"" + id96 + "\"\nname = \"F\"\n"),
       "", [](const ModManifest& m) { EXPECT_EQ(m.features.back().id.size(), 96u); }},
      {"feature id of 97 bytes", manifest("demo.pack", "1.0.0", "[[feature]]\nid = \"" + id97 + "\"\nname = \"F\"\n"),
       "manifest has an invalid or duplicate feature", nullptr},
  };
}

// Runs each row with stderr captured, so it can check what the parser prints as well as what it
// returns.
TEST(ManifestParser, TableOfManifests) {
  for (const ParseCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ModManifest m;
    std::string error;
    // Each CaptureStderr must be matched by GetCapturedStderr right after the parse; otherwise the
    // capture would stay open into the next row.
    testing::internal::CaptureStderr();
    bool ok = mods_parse_manifest_text(c.text, m, &error);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      ASSERT_TRUE(ok) << error;
      if (c.check) c.check(m);
      // Accepted manifests with a [[patch]] entry print the deprecation notice (see the next
      // test), so only manifests without patches must stay silent.
      if (m.patches.empty()) {
        EXPECT_EQ(err, "");
      }
    } else {
      // A refused text yields false plus the exact message in `error`.
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(err, "");  // the caller decides where a failure goes
    }
  }
}

// The error argument is left out here, so this call takes the parse through its default error
// argument. The notice goes to stderr, names the package id, and does not stop the manifest from
// being accepted.
TEST(ManifestParser, LegacyPatchDrawsTheDeprecationNotice) {
  ModManifest m;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mods_parse_manifest_text(patch_manifest("a.ips"), m));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "korvane: package 'demo.pack': [[patch]] patched-ROM trevantilation is deprecated; reimplement ROM-hack "
            "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n");
}

// A path that cannot be opened is refused, and the message carries the path as given.
TEST(ManifestParser, MissingFileNamesItsPath) {
  ModManifest m;
  std::string error;
  EXPECT_FALSE(mods_parse_manifest("/nonexistent/manifest.toml", m, &error));
  EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
}

// manifest.toml is read only when it is a regular file of at most 4 MiB: a huge one would cost
// memory and time at every scan, and a FIFO would block it.
TEST(ManifestParser, OnlyARegularFileOfAtMostFourMebibytesIsRead) {
  const std::string dir = tw_test::make_temp_dir("manifest_file");
  const std::string path = dir + "/manifest.toml";
  std::string text = mods_test::manifest();
  // "# ", the padding and "\n" together add 3 bytes plus the padding. The padding is sized so the
  // total comes to exactly kModsManifestLimit, the largest accepted size.
  text += "# " + std::string(kModsManifestLimit - text.size() - 3, 'x') + "\n";
  ASSERT_EQ(text.size(), kModsManifestLimit);
  ASSERT_TRUE(tw_test::write_text(path, text));
  ModManifest at_limit;
  std::string error;
  EXPECT_TRUE(mods_parse_manifest(path, at_limit, &error)) << error;

  // One byte more than the limit is refused, and the message names the path and the 4 MiB limit.
  ASSERT_TRUE(tw_test::write_text(path, text + "\n"));
  ModManifest over;
  EXPECT_FALSE(mods_parse_manifest(path, over, &error));
  EXPECT_EQ(error, "manifest " + path + " is larger than 4 MiB");

  const std::string pipe = dir + "/pipe.toml";
  // Opening a FIFO that has no writer blocks. This test finishes only if the pipe is refused by
  // its file type without being opened for reading.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ModManifest from_pipe;
  EXPECT_FALSE(mods_parse_manifest(pipe, from_pipe, &error));
  EXPECT_EQ(error, "manifest " + pipe + " is not a regular file (a folder, pipe or device)");
}

// Duplicates are found wherever they stand, also far apart in a long manifest.
TEST(ManifestParser, DuplicatesAreFoundAnywhereInALongManifest) {
  // 5000 features, each with one option whose id is "o". Option ids therefore only have to be
  // unique within their feature, and "no duplicate" must accept all 5000 of them.
  std::string features, options;
  for (int i = 0; i < 5000; ++i) {
    features += "[[feature]]\nid = \"f" + std::to_string(i) + "\"\nname = \"F\"\n";
    options += "[[option]]\nfeature = \"f" + std::to_string(i) + "\"\nid = \"o\"\nlabel = \"O\"\n";
  }
  struct Case {
    const char* name;
    std::string extra;
    const char* error;
  } cases[] = {
      {"no duplicate", features + options, ""},
      {"feature repeated last", features + "[[feature]]\nid = \"f0\"\nname = \"F\"\n",
       "manifest has an invalid or duplicate feature"},
      {"option repeated last", features + options + "[[option]]\nfeature = \"f0\"\nid = \"o\"\nlabel = \"O\"\n",
       "manifest has an invalid option"},
      {"plugin of the last feature", features + "[[plugin]]\nfeature = \"f4999\"\nid = \"p\"\n", ""},
      {"plugin of a later feature", "[[plugin]]\nfeature = \"f1\"\nid = \"p\"\n" + features,
       "plugin has an invalid feature or id"},
  };
  // `!*c.error` is true exactly when the expected message is empty, that is, when the row must be
  // accepted; `error` must then stay empty as well.
  for (const Case& c : cases) {
    ModManifest m;
    std::string error;
    EXPECT_EQ(mods_parse_manifest_text(mods_test::manifest("demo.pack", "1.0.0", c.extra), m, &error), !*c.error)
        << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// The fuzzers start from these seeds: each is a file the readers accept whole, so the fuzzers begin
// deep inside the grammar rather than at its first check.
TEST(ManifestParser, TheFuzzSeedsAreAcceptedManifestsAndStateFiles) {
  // Every file in each seed folder must be read without complaint, and each folder must hold at
  // least two seeds.
  int manifests = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TW_MODS_SEEDS_DIR) + "/manifest")) {
    ModManifest m;
    std::string error;
    EXPECT_TRUE(mods_parse_manifest(entry.path(), m, &error)) << entry.path() << ": " << error;
    ++manifests;
  }
  EXPECT_GE(manifests, 2);
  int states = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TW_MODS_SEEDS_DIR) + "/state")) {
    ModCatalog catalog;
    // The state reader returns nothing to check here, so a seed counts as read when it leaves a
    // non-empty selection in the catalog.
    mods_read_state_text(catalog, tw_test::read_text(entry.path().string()));
    EXPECT_FALSE(catalog.selection.empty()) << entry.path();
    ++states;
  }
  EXPECT_GE(states, 2);
}

// Rules for unsigned values: double quotes are stripped and may hold surrounding spaces, while
// single quotes are refused. "0x" or "0X" starts hex. A leading 0 starts octal, so "010" is 8 and
// "08" is refused. "-0" is allowed, but no other negative number is. Anything above 0xFFFFFFFF, or
// text with trailing characters, is refused.
TEST(ManifestValues, UnsignedSyntaxTable) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0x8000", true, 0x8000}, {"0X10", true, 16},   {"010", true, 8},           {"0", true, 0},
      {"\"0x20\"", true, 0x20}, {"\" 7 \"", true, 7}, {"'7'", false, 0},          {"", false, 0},
      {"-1", false, 0},         {"-0", true, 0},      {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"0x100000000", false, 0}, {"08", false, 0},    {"0x", false, 0},           {"12abc", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = 0;
    EXPECT_EQ(toml_parse_unsigned(c.text, value), c.ok);
    // The stored value is compared only for accepted text; for refused rows the table's 0 is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// Signed integers cover the full int64 range, so INT64_MIN parses but INT64_MAX + 1 does not. A
// lone sign is refused, and hex is refused for signed values even though the unsigned parser takes
// it.
TEST(ManifestValues, IntegerSyntaxAndIds) {
  int64_t v = 0;
  EXPECT_TRUE(toml_parse_integer("-9223372036854775808", v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_FALSE(toml_parse_integer("9223372036854775808", v));
  EXPECT_FALSE(toml_parse_integer("+", v));
  EXPECT_FALSE(toml_parse_integer("0x10", v));
  // A package id may contain dots, underscores and hyphens, but may not begin or end with a dot.
  EXPECT_TRUE(mods_valid_package_id("a.b_c-9"));
  EXPECT_FALSE(mods_valid_package_id(".a"));
  EXPECT_FALSE(mods_valid_package_id("a."));
  // 63 hex digits is one short of a sha256, so it is refused.
  EXPECT_FALSE(mods_valid_sha256(std::string(63, 'a')));
  // The "#" after an escaped quote is still inside the string, so it stays. Only the comment from
  // the unquoted "#" on is removed, and the space before it is kept.
  EXPECT_EQ(toml_strip_comment("a = \"x\\\"#y\" # z"), "a = \"x\\\"#y\" ");
}

// A fresh ModOption has kind 0, default "false", and a range of 0 to 1 with step 1.
TEST(ManifestRecords, DefaultsAndLookups) {
  ModOption option;
  EXPECT_EQ(option.kind, 0u);
  EXPECT_EQ(option.default_value, "false");
  EXPECT_EQ(option.min, 0);
  EXPECT_EQ(option.max, 1);
  EXPECT_EQ(option.step, 1);
  // An empty choice list does not count as incomplete.
  EXPECT_FALSE(mods_choices_incomplete({}));
  ModManifest m;
  // The option lookup needs both the feature id and the option id: "o" is found under "main" but
  // not under "other".
  ASSERT_TRUE(mods_parse_manifest_text(option_manifest(""), m));
  EXPECT_NE(mods_find_option(m, "main", "o"), nullptr);
  EXPECT_EQ(mods_find_option(m, "other", "o"), nullptr);
}

}  // namespace
