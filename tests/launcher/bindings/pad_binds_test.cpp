// input.ini: reading and repairing the layouts, the rewrite that keeps foreign sections (and
// devices beyond the store's slots), labels, the device records and failed writes.
#include "launcher/bindings/pad_binds.h"

#include <string>

#include "tests/launcher/bindings/binds_fixture.h"

namespace {

// Label reads one action's label for a device GUID, with an empty GUID meaning the plain [mapping]
// section.
class PadBindsTest : public BindsTest {
 protected:
  std::string Label(const char* file, const char* guid, int action) {
    char out[32];
    psx_pad_binding_label(Path(file).c_str(), guid, action, out, sizeof out);
    return out;
  }
};

// Action indices of the PlayStation pad spec used by these tests.
enum { kUp = 0, kDown = 1, kCross = 6, kLsLeft = 18 };
// A stick line marks a file as already holding every current action.
const char kMarker[] = "ls_up = lefty-\n";

// A value keeps only its first listed source, trimmed and lowercased. DISABLED, None and an empty
// value all unbind.
TEST_F(PadBindsTest, EntryValuesTakeTheFirstListedSourceAndUnbindWords) {
  struct Case {
    const char* value;
    const char* stored;
  } cases[] = {{"dpdown, dpup", "dpdown"}, {"  B  ", "b"}, {"DISABLED", ""}, {"None", ""}, {"", ""}};
  for (const Case& c : cases) {
    // 24 sources of 48 bytes each, zeroed so any row the parser leaves alone compares equal to "".
    char sources[24][48] = {};
    // "UP" matches the up action even though it is written in capitals.
    pad_binds_parse_entry(&kPsxPadSpec, sources, "UP", c.value);
    EXPECT_STREQ(sources[kUp], c.stored) << c.value;
  }
  char sources[24][48] = {};
  // An unknown action name leaves every source empty.
  pad_binds_parse_entry(&kPsxPadSpec, sources, "nonsense", "a");
  for (auto& s : sources) EXPECT_STREQ(s, "");
}

TEST_F(PadBindsTest, ListedValueKeepsTheFirstSourceInTheFile) {
  // down is moved too, so up's dpdown is no swap to repair.
  Write("input.ini", std::string("[mapping]\nup = dpdown, dpup\ndown = x\n") + kMarker);
  EXPECT_EQ(Label("input.ini", "", kUp), "dpdown");
  EXPECT_EQ(Label("input.ini", "", kDown), "x");
}

TEST_F(PadBindsTest, DisabledUnbindsAndTheLabelFallsBack) {
  // Device "abc" disables cross and device "def" unbinds it, while the plain [mapping] section
  // binds it to x.
  Write("input.ini", std::string("[mapping]\ncross = x\n") + kMarker +
                         "[mapping.abc]\ncross = Disabled\n[mapping.def]\ncross = none\n");
  // The device's own source is gone: the [mapping] one shows.
  EXPECT_EQ(Label("input.ini", "abc", kCross), "x");
  Write("input2.ini", std::string("[mapping]\ncross = DISABLED\n") + kMarker + "[mapping.abc]\ncross = none\n");
  // Unbound in both: the store's own default.
  EXPECT_EQ(Label("input2.ini", "abc", kCross), "a");
  // An action index outside the spec gives "(unbound)".
  EXPECT_EQ(Label("input2.ini", "abc", 99), "(unbound)");
}

TEST_F(PadBindsTest, SwappedDirectionIsRepairedAndRewrittenAtOnce) {
  // With down at its default, up holding dpdown is taken as a swap. It is repaired to dpup and the
  // file is rewritten at once.
  Write("input.ini", std::string("[mapping]\nup = dpdown\n") + kMarker);
  EXPECT_EQ(Label("input.ini", "", kUp), "dpup");
  EXPECT_NE(Read("input.ini").find("up        = dpup\n"), std::string::npos) << Read("input.ini");
  // Both moved away from their defaults: left as they are, and nothing rewritten.
  const std::string both = std::string("[mapping]\nup = dpdown\ndown = dpup\n") + kMarker;
  Write("both.ini", both);
  // When both directions have moved, the file is taken as the user's choice and is not rewritten.
  EXPECT_EQ(Label("both.ini", "", kUp), "dpdown");
  EXPECT_EQ(Read("both.ini"), both);
}

TEST_F(PadBindsTest, FileWithoutStickActionsIsRewrittenOnOpenOneWithThemIsNot) {
  // With no stick line, the file is taken to lack the newer actions and is rewritten on open with
  // every action, up to rs_right.
  Write("old.ini", "[mapping]\nup = dpup\n");
  pad_binds_open(&kPsxPadSpec, Path("old.ini").c_str());
  std::string text = Read("old.ini");
  EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos) << text;
  // A marker line anywhere, even in a foreign section, counts.
  const std::string current = "[other]\n  rs_up = 1\n[mapping]\nup = dpup\n";
  Write("current.ini", current);
  pad_binds_open(&kPsxPadSpec, Path("current.ini").c_str());
  EXPECT_EQ(Read("current.ini"), current);
}

TEST_F(PadBindsTest, RewriteKeepsForeignSectionsAndDropsManagedOnes) {
  // The file holds a CRLF comment line, blank lines, a foreign [controller] section, and managed
  // [gamepads] and [mapping] sections.
  Write("input.ini",
        "; my comment\r\n"
        "\n"
        "[controller]\n"
        "enabled = false\n"
        "\n"
        "[gamepads]\n"
        "0300aa = Old Pad\n"
        "[mapping]\n"
        "up = dpup\n"
        "ls_up = lefty-\n");
  // Renaming forces a rewrite of the whole file.
  psx_pad_rename(Path("input.ini").c_str(), "0300aa", "Renamed");
  std::string text = Read("input.ini");
  // Retained lines first (the CR stays, blank lines go), then the managed blocks afresh.
  EXPECT_EQ(text.rfind("; my comment\r\n[controller]\nenabled = false\n[gamepads]\n0300aa = Renamed\n\n[mapping]\n", 0),
            0u)
      << text;
  // The renamed device gets its own block with the default deadzone 10 and name_custom set to 1.
  EXPECT_NE(text.find("[mapping.0300aa]\ndeadzone  = 10\nname_custom = 1\nup        = dpup\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Old Pad"), std::string::npos);
  // A file with nothing to keep starts with the header.
  Write("bare.ini", "[mapping]\nup = dpup\n");
  // This file has no foreign lines, so after the write it starts with the store's header.
  pad_binds_open(&kN64PadSpec, Path("bare.ini").c_str());
  psx_pad_note_device(Path("bare.ini").c_str(), "0300bb", "Pad", -1);
  EXPECT_EQ(Read("bare.ini").rfind("; Pellmoor input mapping.", 0), 0u);
}

TEST_F(PadBindsTest, SamePathIsNotReadTwiceAnotherPathIs) {
  Write("input.ini", std::string("[mapping]\ncross = x\n") + kMarker);
  EXPECT_EQ(Label("input.ini", "", kCross), "x");
  // The file changes on disk, but the same path is served from memory and still shows x.
  Write("input.ini", std::string("[mapping]\ncross = y\n") + kMarker);
  EXPECT_EQ(Label("input.ini", "", kCross), "x");
  Write("other.ini", std::string("[mapping]\ncross = b\n") + kMarker);
  EXPECT_EQ(Label("other.ini", "", kCross), "b");
  // reload forces the path to be read again, which picks up y.
  psx_pad_reload(Path("input.ini").c_str());
  EXPECT_EQ(Label("input.ini", "", kCross), "y");
}

TEST_F(PadBindsTest, DevicesBeyondTheSlotsSurviveARewrite) {
  std::string text = "[gamepads]\n";
  // Seventeen devices, each with a [mapping.guidN] block that carries a key the store does not
  // know.
  for (int i = 1; i <= 17; ++i) text += "guid" + std::to_string(i) + " = Pad " + std::to_string(i) + "\n";
  text += std::string("[mapping]\n") + kMarker;
  for (int i = 1; i <= 17; ++i) text += "[mapping.guid" + std::to_string(i) + "]\ncross = y\nextra_key = kept\n";
  Write("input.ini", text);
  const std::string path = Path("input.ini");
  // Only sixteen devices fit in the store's slots.
  EXPECT_EQ(psx_pad_device_count(path.c_str()), 16);
  // This change rewrites the file. guid17's line and its whole block, including extra_key, must
  // come through word for word.
  psx_pad_set_binding(path.c_str(), "guid1", kCross, 1, 1, 0);
  std::string after = Read("input.ini");
  EXPECT_NE(after.find("guid17 = Pad 17\n"), std::string::npos) << after;
  EXPECT_NE(after.find("[mapping.guid17]\ncross = y\nextra_key = kept\n"), std::string::npos) << after;
  // Read back, the 17th is still there for the runtime, and still beyond the slots here.
  psx_pad_reload(path.c_str());
  EXPECT_EQ(psx_pad_device_count(path.c_str()), 16);
  char label[32];
  psx_pad_binding_label(path.c_str(), "guid1", kCross, label, sizeof label);
  // Binding kind 1, index 1 reads back as "b" after the reload.
  EXPECT_STREQ(label, "b");
  // A forgotten device frees its slot; the 17th is kept until the file is read again.
  psx_pad_forget(path.c_str(), "guid2");
  psx_pad_reload(path.c_str());
  EXPECT_EQ(psx_pad_device_count(path.c_str()), 16);
  psx_pad_device_name(path.c_str(), "guid17", label, sizeof label);
  EXPECT_STREQ(label, "Pad 17");
}

TEST_F(PadBindsTest, FailedWriteKeepsTheOldFileAndTheMemoryCopy) {
  const std::string before = std::string("[mapping]\ncross = a\n") + kMarker;
  Write("input.ini", before);
  BlockWrites("input.ini");
  testing::internal::CaptureStderr();
  // The binding is set to kind 1, index 3, while writes are blocked.
  psx_pad_set_binding(Path("input.ini").c_str(), "0300aa", kCross, 1, 3, 0);
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read("input.ini"), before);
  EXPECT_NE(told.find("kept as it was"), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  // The disk keeps the old text, but memory holds the new binding, shown as "y".
  EXPECT_EQ(Label("input.ini", "0300aa", kCross), "y");
}

TEST_F(PadBindsTest, PadNamesCannotAddLinesOrSections) {
  Write("input.ini", std::string("[mapping]\n") + kMarker);
  // The name contains a newline, a carriage return and a control byte.
  psx_pad_note_device(Path("input.ini").c_str(), "0300aa", "Evil\n[mapping]\rup = x\x01", -1);
  std::string text = Read("input.ini");
  // Those characters are removed, so the name stays on its device's line and cannot open a
  // section.
  EXPECT_NE(text.find("0300aa = Evil[mapping]up = x\n"), std::string::npos) << text;
  int headers = 0;
  // The search text ends in "]", so device headers like "[mapping.0300aa]" do not match, and only
  // the one real header is counted.
  for (size_t at = text.find("\n[mapping]"); at != std::string::npos; at = text.find("\n[mapping]", at + 1)) ++headers;
  EXPECT_EQ(headers, 1);
}

TEST_F(PadBindsTest, DeviceRecordsFollowTheirRules) {
  const char* kGuid = "030000005e0400008e02000000007801";
  const std::string path = Path("input.ini");
  Write("input.ini", std::string("[mapping]\ncross = x\n") + kMarker);
  // A new device starts from the store's defaults overlaid by [mapping].
  psx_pad_note_device(path.c_str(), kGuid, "Gamepad", 40);
  EXPECT_EQ(Label("input.ini", kGuid, kCross), "x");
  EXPECT_EQ(psx_pad_deadzone(path.c_str(), kGuid), 40);
  // An unknown GUID gets the default deadzone, 10.
  EXPECT_EQ(psx_pad_deadzone(path.c_str(), "unknown"), 10);
  char guid[40], name[64];
  ASSERT_TRUE(psx_pad_device_at(path.c_str(), 0, guid, sizeof guid, name, sizeof name));
  // The noted name "Gamepad" comes back as "Controller", a fixed UTF-8 mark and the GUID's last
  // eight characters.
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "00007801");
  // Only one device is recorded, so index 1 is out of range.
  EXPECT_FALSE(psx_pad_device_at(path.c_str(), 1, guid, sizeof guid, name, sizeof name));
  // SDL's name replaces a stored one until the player names the pad.
  psx_pad_note_device(path.c_str(), kGuid, "Pad One", -1);
  psx_pad_rename(path.c_str(), kGuid, "Mine");
  // Once the pad has a custom name, a later SDL name no longer replaces it.
  psx_pad_note_device(path.c_str(), kGuid, "Pad Two", -1);
  psx_pad_device_name(path.c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_TRUE(psx_pad_name_is_custom(path.c_str(), kGuid));
  // Stick bindings carry their direction; the read back matches.
  psx_pad_set_binding(path.c_str(), kGuid, kLsLeft, 2, 0, -1);
  psx_pad_reload(path.c_str());
  EXPECT_EQ(Label("input.ini", kGuid, kLsLeft), "leftx-");
  // A deadzone of 250 is stored as 100. After this call the name is no longer marked custom.
  psx_pad_save_device(path.c_str(), kGuid, "", 0, 250);
  EXPECT_EQ(psx_pad_deadzone(path.c_str(), kGuid), 100);
  EXPECT_FALSE(psx_pad_name_is_custom(path.c_str(), kGuid));
}

// The name replaces the part after the last "/" or "\\", whichever comes later. Without a
// separator, or with a null path, the name stands alone. An empty name gives "".
TEST_F(PadBindsTest, SiblingPathPlacesTheNameInTheSameFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* result;
  } cases[] = {{"a/b/keybinds.ini", "input.ini", "a/b/input.ini"},
               {"C:\\games\\x/y\\input.cfg", "input.ini", "C:\\games\\x/y\\input.ini"},
               {"keybinds.ini", "input.ini", "input.ini"},
               {nullptr, "input.ini", "input.ini"},
               {"a/b", "", ""}};
  for (const Case& c : cases) {
    char out[64];
    pad_binds_sibling_path(c.path, c.name, out, sizeof out);
    EXPECT_STREQ(out, c.result) << (c.path ? c.path : "null");
  }
}

TEST_F(PadBindsTest, AFifthSpecGetsNoStore) {
  // Stores are keyed by the spec's address. The by-value copies below each take a slot of their
  // own even though their contents match.
  ASSERT_NE(pad_binds_store_slot(&kPsxPadSpec), nullptr);
  ASSERT_NE(pad_binds_store_slot(&kN64PadSpec), nullptr);
  PadBindsSpec third = kN64PadSpec, fourth = kN64PadSpec, fifth = kN64PadSpec;
  ASSERT_NE(pad_binds_store_slot(&third), nullptr);
  ASSERT_NE(pad_binds_store_slot(&fourth), nullptr);
  testing::internal::CaptureStderr();
  // With every slot taken, the fifth spec gets no store and one stderr message naming the limit.
  EXPECT_EQ(pad_binds_open(&fifth, Path("input.ini").c_str()), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("raise QEL_PAD_MAX_STORES"), std::string::npos);
  // Queries against a null store return fallbacks (deadzone 15, no devices) instead of failing.
  EXPECT_EQ(pad_binds_deadzone(&fifth, nullptr, "x"), 15);
  EXPECT_EQ(pad_binds_device_count(&fifth, nullptr), 0);
}

}  // namespace
