// The netplay support services: UDP port probes against sockets this test holds, address texts,
// the network settings file, moderation.ini read and written, the blocked-list push to the fake
// service and the texts of the lobby error codes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/netplay/support.h"
#include "tests/launcher/pages/netplay/netplay_page_fixture.h"
#include "tests/support/test_support.h"

namespace {

// ---------------------------------------------------------------- ports

TEST(NetplayPorts, AHeldPortIsBusyAndTheSearchTakesTheNextFreeOne) {
  // A held port whose neighbour is free; the system's choice may sit next to another user's port.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Port 0 leaves the choice to the system, and the test needs the next port free too, so it
    // retries up to 20 times before giving up.
    HeldPort held(0);
    ASSERT_NE(held.port(), 0);
    // 65535 has no next port inside the valid range, so such a pick cannot serve and the loop
    // tries again.
    if (held.port() >= 65535) continue;
    {
      // The neighbour is bound only inside this block, which proves nobody else holds it; leaving
      // the block releases it, so it is free for the probes below. A port() of 0 means the bind
      // failed.
      HeldPort neighbour(held.port() + 1);
      if (neighbour.port() == 0) continue;  // someone else has it
    }
    EXPECT_FALSE(netplay_udp_port_free(held.port()));
    EXPECT_TRUE(netplay_udp_port_free(held.port() + 1));
    // The search tries ports upward from the base: with 32 tries the busy base is skipped and
    // base+1 is returned; with 1 try only the busy base is checked, so the result is -1.
    EXPECT_EQ(netplay_find_free_port(held.port(), 32), held.port() + 1);
    EXPECT_EQ(netplay_find_free_port(held.port(), 1), -1);
    // Returning after the first usable pair is what keeps the FAIL below for the case where all 20
    // attempts hit a taken neighbour.
    return;
  }
  FAIL() << "no held port with a free neighbour";
}

// From a base of 65535 the next candidate would be 65536, outside the range, so even 32 tries
// leave only 65535 itself, which is busy.
TEST(NetplayPorts, TheLastPortIsTheOnlyOneABaseOf65535Tries) {
  HeldPort held(65535);  // held here, or by someone else: busy either way
  EXPECT_FALSE(netplay_udp_port_free(65535));
  EXPECT_EQ(netplay_find_free_port(65535, 32), -1);
}

// 0, 65536 and -1 are outside 1..65535, so they are refused as not free.
TEST(NetplayPorts, PortsOutsideTheRangeAreNeverFree) {
  EXPECT_FALSE(netplay_udp_port_free(0));
  EXPECT_FALSE(netplay_udp_port_free(65536));
  EXPECT_FALSE(netplay_udp_port_free(-1));
}

TEST(NetplayPorts, TheLocalBindAddressIsAFreePortFrom7778) {
  char text[32];
  ASSERT_EQ(netplay_local_bind_address(text, sizeof text), 0);
  int32_t port = netplay_port_from_address(text);
  EXPECT_EQ(std::strncmp(text, "0.0.0.0:", 8), 0) << text;
  EXPECT_GE(port, 7778);
  EXPECT_LE(port, 7809);
  char small[15];
  // A 15-byte buffer and a null buffer both make the call return -1.
  EXPECT_EQ(netplay_local_bind_address(small, sizeof small), -1);
  EXPECT_EQ(netplay_local_bind_address(nullptr, 64), -1);
}

// 7777 is the expected answer whenever no valid port follows the last colon.
struct PortCase {
  const char* address;
  int32_t port;
};

// Only the text after the last colon counts ("a:b:c:7781" gives 7781, "[::1]:7782" gives 7782). A
// missing, empty, zero, out-of-range or non-numeric port falls back to 7777.
TEST(NetplayPorts, ThePortOfAnAddress) {
  const PortCase cases[] = {
      {nullptr, 7777},         {"", 7777},          {"192.168.1.5", 7777},  {"192.168.1.5:", 7777},
      {"host:0", 7777},        {"host:70000", 7777}, {"host:7780", 7780},    {"a:b:c:7781", 7781},
      {"[::1]:7782", 7782},    {"host:77a", 7777},   {"host:1", 1},          {"host:65535", 65535},
  };
  for (const PortCase& c : cases) EXPECT_EQ(netplay_port_from_address(c.address), c.port) << (c.address ? c.address : "null");
}

// Holds the starting text, the port to set, the buffer size passed to the call, the expected
// return value and the expected text afterwards.
struct RewriteCase {
  const char* before;
  int32_t port;
  size_t size;
  int32_t result;
  const char* after;
};

TEST(NetplayPorts, AnAddressRewrittenWithAPort) {
  const RewriteCase cases[] = {
      {"", 7780, 96, 0, "0.0.0.0:7780"},
      {":7777", 7780, 96, 0, "0.0.0.0:7780"},
      {"192.168.1.5:7777", 7780, 96, 0, "192.168.1.5:7780"},
      {"192.168.1.5", 7780, 96, 0, "192.168.1.5:7780"},
      {"a:b:7777", 9, 96, 0, "a:b:9"},
      {"host:7777", 0, 96, -1, "host:7777"},
      {"host:7777", 65536, 96, -1, "host:7777"},
      {"h:1", 7780, 3, -1, "h:1"},
      {"host:1", 7780, 9, -1, "host:1"},  // "host:7780" needs 10 bytes
      {"host:1", 7780, 10, 0, "host:7780"},
  };
  for (const RewriteCase& c : cases) {
    // The real buffer always has 96 bytes, but c.size may be smaller, so the rewrite must stay
    // inside the size it is told.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s", c.before);
    EXPECT_EQ(netplay_address_with_port(buffer, c.size, c.port), c.result) << c.before << " " << c.port;
    EXPECT_STREQ(buffer, c.after);
  }
  // 80 h's plus ":1" fits in 96 bytes, yet the result keeps only 63 host characters, so the host
  // part is capped at 63 whatever room the buffer has.
  char long_host[96];
  std::snprintf(long_host, sizeof long_host, "%s:1", std::string(80, 'h').c_str());
  ASSERT_EQ(netplay_address_with_port(long_host, sizeof long_host, 2), 0);
  EXPECT_EQ(std::string(long_host), std::string(63, 'h') + ":2");
}

TEST(NetplayPorts, PortFieldTexts) {
  // A leading zero is accepted. Empty text, 0, values over 65535, letters, a leading space, a sign
  // and an 11-digit number are all refused, as is a null pointer.
  for (const char* good : {"07777", "7777", "1", "65535"}) EXPECT_TRUE(netplay_port_text_valid(good)) << good;
  for (const char* bad : {"", "0", "65536", "77a", " 7777", "-1", "99999999999"})
    EXPECT_FALSE(netplay_port_text_valid(bad)) << bad;
  EXPECT_FALSE(netplay_port_text_valid(nullptr));
}

// ---------------------------------------------------------------- network settings

class NetplaySettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { net_.Init(); }
  // Members are built in declaration order, so the scratch folder is entered before the model
  // exists and SetUp's Init runs inside it; they are destroyed in reverse, so the model goes
  // before the old folder is restored.
  NetplayScratch scratch_{"netplay_settings"};
  NetplayModel net_;
};

TEST_F(NetplaySettingsFile, WrittenWholeAndReadBack) {
  LauncherModel& m = *net_.model;
  launcher_copy_text(m.lobby_url, sizeof m.lobby_url, "lobby.example:9000");
  launcher_copy_text(m.advertised_ip, sizeof m.advertised_ip, "10.0.0.2");
  launcher_copy_text(m.host_port, sizeof m.host_port, "7790");
  // The save returns true and writes the three keys in a fixed order, each as key=value on its own
  // line.
  ASSERT_TRUE(qel_netplay_save_settings(&m));
  EXPECT_EQ(tw_test::read_text(kNetplaySettingsPath),
            "lobby_url=lobby.example:9000\npreferred_ip=10.0.0.2\npreferred_port=7790\n");
  // The save writes a .tmp file first and moves it into place, so none may be left behind.
  EXPECT_FALSE(std::filesystem::exists(std::string(kNetplaySettingsPath) + ".tmp"));

  // Init again resets the model before the load; clearing the calls leaves only what the load
  // itself asks of the service.
  net_.Init();
  net_.fake.calls.clear();
  qel_netplay_load_settings(&m);
  EXPECT_STREQ(m.lobby_url, "lobby.example:9000");
  EXPECT_STREQ(m.advertised_ip, "10.0.0.2");
  // The file's preferred_ip fills both advertised_ip and preferred_ip.
  EXPECT_STREQ(m.preferred_ip, "10.0.0.2");
  EXPECT_STREQ(m.host_port, "7790");
  // Loading hands the lobby URL to the service with exactly one set_lobby_url call.
  EXPECT_EQ(net_.fake.calls, std::vector<std::string>{"set_lobby_url"});
  EXPECT_EQ(net_.fake.lobby_url, "lobby.example:9000");
}

TEST_F(NetplaySettingsFile, EmptyValuesAndOtherLinesChangeNothing) {
  std::filesystem::create_directories("saves/netplay");
  // CRLF endings are trimmed ("7001\r" reads as 7001). Empty values, lines without '=' and unknown
  // keys change nothing.
  ASSERT_TRUE(tw_test::write_text(kNetplaySettingsPath,
                                  "lobby_url=\r\nno equals here\nother=1\npreferred_port=7001\r\npreferred_ip=\n"));
  LauncherModel& m = *net_.model;
  std::string url = m.lobby_url;
  qel_netplay_load_settings(&m);
  EXPECT_EQ(std::string(m.lobby_url), url);
  EXPECT_STREQ(m.host_port, "7001");
  // The empty preferred_ip leaves advertised_ip as it was before the load.
  EXPECT_STREQ(m.advertised_ip, "Detecting...");
}

TEST_F(NetplaySettingsFile, AFailedWriteSaysSoAndKeepsTheFile) {
  LauncherModel& m = *net_.model;
  ASSERT_TRUE(qel_netplay_save_settings(&m));
  std::string before = tw_test::read_text(kNetplaySettingsPath);
  // A folder where the temporary file goes makes the publish fail.
  std::filesystem::create_directories(std::string(kNetplaySettingsPath) + ".tmp/x");
  launcher_copy_text(m.host_port, sizeof m.host_port, "9999");
  // The failed publish returns false and sets a status whose first 35 characters are exactly that
  // phrase.
  EXPECT_FALSE(qel_netplay_save_settings(&m));
  EXPECT_EQ(std::strncmp(m.netplay_status, "Could not save the network settings", 35), 0) << m.netplay_status;
  // The old file survives because the new text went only to the blocked .tmp path.
  EXPECT_EQ(tw_test::read_text(kNetplaySettingsPath), before);
}

// ---------------------------------------------------------------- moderation list

class Moderation : public ::testing::Test {
 protected:
  NetplayScratch scratch_{"moderation"};
  // This is where moderation_load puts the file when given the scratch folder.
  std::string Path() const { return scratch_.dir() + "/moderation.ini"; }
  std::string Id(int32_t index) const {
    char id[40];
    // Null label and kind outputs are passed; an index past the end gives an empty string.
    return moderation_entry_at(index, id, sizeof id, nullptr, 0, nullptr) ? id : "";
  }
};

// The exact comment block the saver writes before the sections; the tests compare whole files byte
// for byte.
const char* const kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

TEST_F(Moderation, ReadsSectionsAndSkipsWhatItCannotUse) {
  std::string id40(40, 'x');
  // Lines starting with # or ; are skipped, spaces and the \r around id and label are trimmed, and
  // [other] is not read. In [ignored], the 40-character id is too long, "lonely" is an id with an
  // empty label, and "= no id" has no id, so only two entries load.
  ASSERT_TRUE(tw_test::write_text(Path(), "# comment\n; another\n[blocked]\n  abc  =  Some Name \r\n"
                                          "[other]\nnot = read\n[ignored]\n" + id40 + " = Too Long\nlonely\n= no id\n"));
  moderation_load(scratch_.dir().c_str());
  // The path is the folder joined with moderation.ini.
  EXPECT_EQ(moderation_path(), Path());
  ASSERT_EQ(moderation_count(), 2);
  char id[40], label[64];
  int32_t kind = -1;
  // entry_at returns 1 for an index in the list and 0 past the end.
  ASSERT_EQ(moderation_entry_at(0, id, sizeof id, label, sizeof label, &kind), 1);
  EXPECT_STREQ(id, "abc");
  EXPECT_STREQ(label, "Some Name");
  EXPECT_EQ(kind, kModerationBlocked);
  ASSERT_EQ(moderation_entry_at(1, id, sizeof id, label, sizeof label, &kind), 1);
  EXPECT_STREQ(id, "lonely");
  EXPECT_STREQ(label, "");
  EXPECT_EQ(kind, kModerationIgnored);
  EXPECT_EQ(moderation_entry_at(2, id, sizeof id, label, sizeof label, &kind), 0);
  EXPECT_TRUE(moderation_is_blocked("abc"));
  EXPECT_TRUE(moderation_is_listed("lonely"));
  EXPECT_FALSE(moderation_is_blocked("lonely"));
  // "not" sat only in the unread [other] section; empty and null ids are never listed.
  EXPECT_EQ(moderation_kind("not"), kModerationNone);
  EXPECT_EQ(moderation_kind(""), kModerationNone);
  EXPECT_EQ(moderation_kind(nullptr), kModerationNone);
}

TEST_F(Moderation, WritesTheHeaderAndBothSections) {
  moderation_load(scratch_.dir().c_str());
  ASSERT_EQ(moderation_set("b1", "Bea", kModerationBlocked), 0);
  ASSERT_EQ(moderation_set("i1", "Ian", kModerationIgnored), 0);
  ASSERT_EQ(moderation_set("b2", "", kModerationBlocked), 0);
  // [ignored] is written before [blocked], each section keeps list order, and an empty label is
  // written as "id = ".
  EXPECT_EQ(tw_test::read_text(Path()),
            std::string(kHeader) + "\n[ignored]\ni1 = Ian\n\n[blocked]\nb1 = Bea\nb2 = \n");
  // A new label replaces the old one; an empty one keeps it.
  ASSERT_EQ(moderation_set("i1", "", kModerationBlocked), 0);
  // Changing i1's kind keeps its place in the list (between b1 and b2) and its old label, since
  // the new label is empty.
  EXPECT_EQ(tw_test::read_text(Path()), std::string(kHeader) + "\n[blocked]\nb1 = Bea\ni1 = Ian\nb2 = \n");
  moderation_load(scratch_.dir().c_str());
  // Reading the written file back gives all three entries.
  EXPECT_EQ(moderation_count(), 3);
}

TEST_F(Moderation, UnlistingTheFirstOfThreeMovesTheLastIntoItsPlace) {
  moderation_load(scratch_.dir().c_str());
  for (const char* id : {"first", "second", "third"}) ASSERT_EQ(moderation_set(id, id, kModerationIgnored), 0);
  // Removing swaps the last entry into the freed slot: first, second, third becomes third, second.
  // Removing an id that is not listed returns -1.
  ASSERT_EQ(moderation_set("first", "", kModerationNone), 0);
  ASSERT_EQ(moderation_count(), 2);
  EXPECT_EQ(Id(0), "third");
  EXPECT_EQ(Id(1), "second");
  EXPECT_EQ(moderation_set("nobody", "", kModerationNone), -1);
  EXPECT_EQ(moderation_count(), 2);
}

// The file has 513 lines; loading stops at 512, so id512 is dropped. Adding a newcomer when full
// fails, and the file is not rewritten.
TEST_F(Moderation, TheListHolds512AndTheFileNoMore) {
  std::string text = "[blocked]\n";
  for (int i = 0; i < 513; ++i) text += "id" + std::to_string(i) + " = P\n";
  ASSERT_TRUE(tw_test::write_text(Path(), text));
  moderation_load(scratch_.dir().c_str());
  ASSERT_EQ(moderation_count(), 512);
  EXPECT_EQ(Id(511), "id511");
  EXPECT_FALSE(moderation_is_listed("id512"));
  EXPECT_EQ(moderation_set("newcomer", "N", kModerationIgnored), -1);
  EXPECT_EQ(moderation_count(), 512);
  EXPECT_EQ(tw_test::read_text(Path()), text);  // nothing saved
}

TEST_F(Moderation, APeersNameAddsNoEntryAndBadIdsAreRefused) {
  moderation_load(scratch_.dir().c_str());
  // Line breaks are removed from a label, so "Eve\n[blocked]\nx = y" is stored as one label and
  // creates no x entry.
  ASSERT_EQ(moderation_set("p1", "Eve\n[blocked]\nx = y", kModerationIgnored), 0);
  // Ids are refused if they contain '=', a line break, a tab or a control byte, if they have
  // leading or trailing spaces, or if they start with #, ; or [.
  for (const char* bad : {"a=b", "a\nb", "tab\tid", " lead", "trail ", "#hash", ";semi", "[sect]", "\x7f"}) {
    EXPECT_EQ(moderation_set(bad, "Bad", kModerationBlocked), -1) << bad;
  }
  // 40 characters is too long; the 39-character ids further down are accepted.
  EXPECT_EQ(moderation_set(std::string(40, 'z').c_str(), "Long", kModerationBlocked), -1);
  moderation_load(scratch_.dir().c_str());
  ASSERT_EQ(moderation_count(), 1);
  char label[64];
  int32_t kind = 0;
  // A null id buffer with size 0 is allowed when only the label and kind are wanted.
  moderation_entry_at(0, nullptr, 0, label, sizeof label, &kind);
  EXPECT_STREQ(label, "Eve[blocked]x = y");
  EXPECT_EQ(kind, kModerationIgnored);
  EXPECT_FALSE(moderation_is_listed("x"));
}

TEST_F(Moderation, AFailedWriteKeepsTheFile) {
  moderation_load(scratch_.dir().c_str());
  ASSERT_EQ(moderation_set("keep", "K", kModerationBlocked), 0);
  std::string before = tw_test::read_text(Path());
  std::filesystem::create_directories(Path() + ".tmp/x");
  // The .tmp folder makes the save fail, and set reports that failure as -1 while the file on disk
  // stays as it was.
  EXPECT_EQ(moderation_set("lost", "L", kModerationBlocked), -1);
  EXPECT_EQ(tw_test::read_text(Path()), before);
}

TEST_F(Moderation, NeverLoadedNeverSaves) {
  // Without a load there is no path, so saving and setting both return -1 and no file appears.
  EXPECT_EQ(moderation_save(), -1);
  EXPECT_EQ(moderation_set("a", "A", kModerationBlocked), -1);
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(Moderation, AFolderThatTakesNoFileGivesTheWorkingFolder) {
  // A null folder gives a path in the working folder.
  moderation_load(nullptr);
  EXPECT_STREQ(moderation_path(), "./moderation.ini");
  std::filesystem::create_directories("locked");
  // Mode 0500 lets the owner read and enter the folder but not write in it, so the load falls back
  // to the working folder.
  chmod("locked", 0500);
  // If writing still works (as it does for root), the fallback check is skipped.
  bool root_writes = access("locked", W_OK) == 0;  // root writes anyway
  moderation_load((scratch_.dir() + "/locked").c_str());
  if (!root_writes) {
    EXPECT_STREQ(moderation_path(), "./moderation.ini");
  }
  // Write permission is restored so the scratch folder can be removed at the end.
  chmod("locked", 0700);
  // A trailing slash does not double the separator; the path still equals Path().
  moderation_load((scratch_.dir() + "/").c_str());
  EXPECT_EQ(moderation_path(), Path());
}

TEST_F(Moderation, TheBlockedListBuilder) {
  moderation_load(scratch_.dir().c_str());
  moderation_set("aaaa", "", kModerationBlocked);
  moderation_set("ig", "", kModerationIgnored);
  moderation_set("bbbbbb", "", kModerationBlocked);
  moderation_set("cc", "", kModerationBlocked);
  char buffer[64];
  // Blocked ids are joined with ';' in list order and ignored ones are left out: 4 + 1 + 6 + 1 + 2
  // = 14 characters. The full length is returned whatever the size, and a null buffer is used only
  // to measure.
  EXPECT_EQ(moderation_blocked_list(buffer, sizeof buffer), 14u);
  EXPECT_STREQ(buffer, "aaaa;bbbbbb;cc");
  // Room for the first id but not the second: the full length, the first id only.
  EXPECT_EQ(moderation_blocked_list(buffer, 10), 14u);
  EXPECT_STREQ(buffer, "aaaa");
  // 15 bytes hold the 14 characters and the terminator.
  EXPECT_EQ(moderation_blocked_list(buffer, 15), 14u);
  EXPECT_STREQ(buffer, "aaaa;bbbbbb;cc");
  // 14 bytes fit "aaaa;bbbbbb" (12 bytes with the terminator) but not ";cc", so only whole ids are
  // written.
  EXPECT_EQ(moderation_blocked_list(buffer, 14), 14u);
  EXPECT_STREQ(buffer, "aaaa;bbbbbb");
  EXPECT_EQ(moderation_blocked_list(nullptr, 0), 14u);
}

TEST_F(Moderation, TheWholeBlockedListReachesTheService) {
  std::string text = "[blocked]\n";
  std::string expected;
  for (int i = 0; i < 512; ++i) {
    char id[40];
    // %039d zero-pads each id to 39 characters, the longest accepted id.
    std::snprintf(id, sizeof id, "%039d", i);
    text += std::string(id) + " = P\n";
    expected += (i ? ";" : "") + std::string(id);
  }
  ASSERT_TRUE(tw_test::write_text(Path(), text));
  moderation_load(scratch_.dir().c_str());
  // 512 ids of 39 characters plus 511 separators: 19968 + 511 = 20479.
  ASSERT_EQ(expected.size(), 20479u);
  EXPECT_EQ(moderation_blocked_list(nullptr, 0), expected.size());

  // The moderation list is process-wide, so this separate model's push sees the list loaded above.
  NetplayModel net;
  net.Init();
  net.fake.connected = 1;
  net.fake.calls.clear();
  qel_netplay_push_blocked(net.model.get());
  EXPECT_EQ(net.fake.blocked_players, expected);
  qel_netplay_push_blocked(net.model.get());
  EXPECT_EQ(net.fake.count("set_blocked_players"), 1);  // the same list goes once per connection
  // Index 0's id is 39 zeros; removing it changes the list so the next push sends it.
  ASSERT_EQ(moderation_set(std::string(39, '0').c_str(), "", kModerationNone), 0);  // the first id
  qel_netplay_push_blocked(net.model.get());
  EXPECT_EQ(net.fake.count("set_blocked_players"), 2);  // a changed list goes again
  // The single push while the fake reports no connection is what lets the same list be sent again
  // once it reconnects.
  net.fake.connected = 0;
  qel_netplay_push_blocked(net.model.get());
  net.fake.connected = 1;
  qel_netplay_push_blocked(net.model.get());
  EXPECT_EQ(net.fake.count("set_blocked_players"), 3);  // and again after a reconnection
}

// ---------------------------------------------------------------- lobby error texts

class NetplayErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    net_.Init();
    m_ = net_.model.get();
  }
  // Puts the code up as the fake's pending error and lets qel_netplay_error_text read it through
  // the service table.
  void Raise(const std::string& code) {
    net_.fake.error_text = code;
    qel_netplay_error_text(m_, net_.fake.table());
  }
  NetplayModel net_;
  LauncherModel* m_ = nullptr;
};

struct ErrorCase {
  const char* code;
  const char* text;
};

TEST_F(NetplayErrors, EveryStatusCodeHasItsText) {
  const ErrorCase cases[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"ice_not_connected",
       "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
       "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
      {"host_relay_unproven",
       "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
       "connected, then press Play again."},
      {"host_relay_spectators",
       "A match carried by the host can't include spectators. Remove them and press Play again."},
      {"relay_unavailable",
       "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check "
       "port forwarding/UPnP and remove any spectators."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy trevant-net-server main."},
      {"connect_timeout_ice",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"cooldown", "Matchmaking: Cooldown For Declining"},
      {"foo", "Lobby error: foo"},
      {"Name_Rejected", "Lobby error: Name_Rejected"},  // codes compare exactly
  };
  for (const ErrorCase& c : cases) {
    // The status is cleared first so a text left from the previous case cannot pass.
    m_->netplay_status[0] = 0;
    Raise(c.code);
    // The expected text is compared by its first 159 characters only, the most the status keeps.
    EXPECT_STREQ(m_->netplay_status, std::string(c.text).substr(0, 159).c_str()) << c.code;
    // Reading a code also clears it at the service.
    EXPECT_EQ(net_.fake.error_text, "") << c.code << " was not consumed";
  }
  // None of these codes opens the name or lobby-name dialog.
  EXPECT_FALSE(m_->name_modal_open);
  EXPECT_FALSE(m_->host_modal_open);
}

TEST_F(NetplayErrors, RelayHintAndMatchmakingTextChooseTheirTexts) {
  net_.fake.relay_hint = 1;
  // With relay_hint set, relay_unavailable gets the text about a guest not yet connected.
  Raise("relay_unavailable");
  EXPECT_STREQ(m_->netplay_status,
               "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
               "connected and remove any spectators.");
  // A matchmaking message from the service replaces the default cooldown wording after the
  // "Matchmaking: " prefix. With the table's matchmaking_message entry nulled, the default comes
  // back.
  net_.fake.matchmaking_message = "wait 30 s";
  Raise("cooldown");
  EXPECT_STREQ(m_->netplay_status, "Matchmaking: wait 30 s");
  net_.fake.table()->matchmaking_message = nullptr;
  Raise("cooldown");
  EXPECT_STREQ(m_->netplay_status, "Matchmaking: Cooldown For Declining");
}

TEST_F(NetplayErrors, NameCodesGoToTheirDialogs) {
  launcher_copy_text(m_->settings.player_name, sizeof m_->settings.player_name, "Ann");
  // A rejected name clears the player name, sets the dialog's error, opens the name dialog, marks
  // it prompted and leaves the status empty.
  Raise("name_rejected");
  EXPECT_STREQ(m_->name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m_->settings.player_name, "");
  EXPECT_TRUE(m_->name_modal_open);
  EXPECT_TRUE(m_->name_prompted);
  EXPECT_STREQ(m_->netplay_status, "");

  // A rejected lobby name opens the Host Lobby dialog with its own error instead of a status text.
  Raise("lobby_name_rejected");
  EXPECT_STREQ(m_->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_TRUE(m_->host_modal_open);
  EXPECT_STREQ(m_->netplay_status, "");
}

TEST_F(NetplayErrors, NoCodeOrNoServiceReadsNothing) {
  // An empty code leads to no clear_error call and no text.
  Raise("");
  EXPECT_EQ(net_.fake.count("clear_error"), 0);
  EXPECT_STREQ(m_->netplay_status, "");
  net_.fake.error_text = "foo";
  // A null service table reads nothing, even with a code pending.
  qel_netplay_error_text(m_, nullptr);
  EXPECT_STREQ(m_->netplay_status, "");
  // Without a clear_error entry the code is still turned into its text.
  net_.fake.table()->clear_error = nullptr;
  Raise("need_players");
  EXPECT_STREQ(m_->netplay_status, "Need two players before starting.");
}

}  // namespace
