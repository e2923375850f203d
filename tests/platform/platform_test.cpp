#include "platform/platform.h"
#include "platform/platform_fs.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {

int count_entries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// A mode as the shell shows it, so a failure reads "4777" against "777".
std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", (unsigned)mode);
  return text;
}

TEST(Platform, ExecutablePathNamesThisTest) {
  char path[4096];
  ASSERT_TRUE(platform_executable_path(path, sizeof path));
  EXPECT_NE(std::string(path).find("platform_tests"), std::string::npos);
  char dir[4096];
  ASSERT_TRUE(platform_executable_dir(dir, sizeof dir));
  EXPECT_EQ(std::string(path).rfind(std::string(dir) + "/", 0), 0u);
  char tiny[4];
  EXPECT_FALSE(platform_executable_path(tiny, sizeof tiny));
}

TEST(Platform, MonotonicClockAdvances) {
  uint64_t a = platform_monotonic_ns();
  usleep(2000);
  uint64_t b = platform_monotonic_ns();
  EXPECT_GE(b - a, 2000000u);
}

TEST(Platform, PublishReplacesWholeAndKeepsMode) {
  std::string dir = tw_test::make_temp_dir("publish");
  std::string path = dir + "/config.ini";
  char error[256];
  ASSERT_TRUE(platform_publish_file(path.c_str(), "first\n", 6, error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(path), "first\n");
  chmod(path.c_str(), 0600);
  ASSERT_TRUE(platform_publish_file(path.c_str(), "second line\n", 12, error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(path), "second line\n");
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(count_entries(dir), 1);  // no temporary file left behind
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(Platform, PublishFailureLeavesTargetAlone) {
  char error[256];
  EXPECT_FALSE(platform_publish_file("/nonexistent-dir/x/file", "x", 1, error, sizeof error));
  EXPECT_NE(std::string(error).find("/nonexistent-dir/x/file"), std::string::npos);
}

// Every temporary file of a publish is created afresh beside its target: a link planted at the
// temporary name (or at the target) is never written through, and a leftover of a killed save is
// replaced by the next save of the same file instead of staying behind.
TEST(Platform, PublishNeverWritesThroughALinkAndClearsALeftoverTemp) {
  const std::string dir = tw_test::make_temp_dir("publish_links");
  const std::string outside = tw_test::make_temp_dir("publish_outside");
  const std::string victim = outside + "/victim";
  struct Case {
    const char* name;
    bool via;  // platform_publish_file_via with the .tmp name, else platform_publish_file
    bool link_at_temp, link_at_target, leftover_temp;
  } cases[] = {
      {"link at the temporary name", false, true, false, false},
      {"link at the temporary name, named temp", true, true, false, false},
      {"link as the target", false, false, true, false},
      {"leftover of a killed save", false, false, false, true},
      {"leftover of a killed save, named temp", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/save.srm", temp = path + ".tmp";
    std::remove(path.c_str());
    std::remove(temp.c_str());
    ASSERT_TRUE(tw_test::write_text(victim, "keep me\n"));
    if (c.link_at_temp) {
      ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
    }
    if (c.link_at_target) {
      ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    }
    if (c.leftover_temp) {
      ASSERT_TRUE(tw_test::write_file(temp, std::vector<uint8_t>(318 * 1024, 0xAB)));
    }
    char error[256] = "";
    if (c.via) {
      int err = 0;
      EXPECT_EQ(platform_publish_file_via(path.c_str(), temp.c_str(), "new", 3, nullptr, &err), kPlatformPublishOk);
    } else {
      EXPECT_TRUE(platform_publish_file(path.c_str(), "new", 3, error, sizeof error)) << error;
    }
    EXPECT_EQ(tw_test::read_text(victim), "keep me\n");
    EXPECT_EQ(tw_test::read_text(path), "new");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(count_entries(dir), 1);  // no temporary file left behind
  }

  // A temporary file of its own for streamed writers: the planted link goes, the victim stays.
  const std::string temp = dir + "/checkpoint.json.tmp";
  ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
  std::FILE* file = platform_create_temp_file(temp.c_str());
  ASSERT_NE(file, nullptr);
  std::fputs("{}", file);
  std::fclose(file);
  EXPECT_EQ(tw_test::read_text(temp), "{}");
  EXPECT_EQ(tw_test::read_text(victim), "keep me\n");

  // A folder at the temporary name is never removed: the publish fails and the target stays.
  const std::string path = dir + "/save.srm";
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(path + ".tmp/keep", "x"));
  char error[256] = "";
  EXPECT_FALSE(platform_publish_file(path.c_str(), "newer", 5, error, sizeof error));
  EXPECT_STREQ(error, ("cannot create the temporary file " + path + ".tmp: Is a directory").c_str());
  EXPECT_EQ(platform_create_temp_file((path + ".tmp").c_str()), nullptr);
  EXPECT_EQ(tw_test::read_text(path), "new");
  EXPECT_EQ(tw_test::read_text(path + ".tmp/keep"), "x");
}

// The streamed publish puts a new file of its own at the name before the first byte: a link, a
// FIFO or a file there is replaced (a link's target never written, a FIFO never waited on), a
// folder refuses it; no temporary file stays either way.
TEST(Platform, StreamedPublishReplacesWhatStandsThereExceptAFolder) {
  const std::string dir = tw_test::make_temp_dir("publish_stream");
  const std::string victim = dir + "/victim", path = dir + "/report.json", temp = path + ".tmp";
  struct Case {
    const char* name;
    int (*place)(const std::string& path, const std::string& victim);
    bool refused;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) { return 0; }, false},
      {"a link to a file", [](const std::string& p, const std::string& v) { return symlink(v.c_str(), p.c_str()); },
       false},
      {"a FIFO", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0644); }, false},
      {"a read-only file", [](const std::string& p, const std::string&) {
         return tw_test::write_text(p, "old") ? chmod(p.c_str(), 0400) : -1;
       }, false},
      {"a folder", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0755); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tw_test::write_text(victim, "keep me\n"));
    ASSERT_EQ(c.place(path, victim), 0);
    int error = 0;
    PlatformPublishResult step = kPlatformPublishOk;
    int fd = platform_publish_stream(path.c_str(), temp.c_str(), &error, &step);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    if (c.refused) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(error, EISDIR);
      EXPECT_EQ(step, kPlatformPublishRenameFailed);  // the report's own name, not the temporary one
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    } else {
      ASSERT_GE(fd, 0) << std::strerror(error);
      EXPECT_EQ(write(fd, "new", 3), 3);
      EXPECT_EQ(close(fd), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(tw_test::read_text(path), "new");
      if (std::string(c.name) == "a read-only file") {
        EXPECT_EQ(st.st_mode & 0777, 0400u);
      }
    }
    EXPECT_EQ(tw_test::read_text(victim), "keep me\n");
    EXPECT_NE(access(temp.c_str(), F_OK), 0);
    std::filesystem::remove_all(path);
  }
  std::filesystem::remove_all(dir);
}

// What a publish leaves at the name, through every entry point: only a regular file standing at
// the name itself passes its permission bits on, without a set-id or sticky bit; a link's target
// gives nothing (and stays as it was, mode and bytes), so the new file has the default mode; a
// folder at the temporary name fails the publish with that name in the reason.
TEST(Platform, PublishTakesPermissionBitsOnlyFromARegularFileAtTheName) {
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t kDefault = 0644 & ~mask;
  enum class Entry { kFile, kVia, kStream };
  struct Case {
    const char* name;
    mode_t planted;     // the mode of what stands at the name (or the link's target); 0: nothing
    bool link;          // a link at the name to a file of that mode
    bool folder_at_temp;
    mode_t expected;    // the published file's mode
  } cases[] = {
      {"nothing there", 0, false, false, kDefault},
      {"a regular file 0600", 0600, false, false, 0600},
      {"a regular file 0640", 0640, false, false, 0640},
      {"a regular set-user-id world-writable file", 04777, false, false, 0777},
      {"a regular set-group-id file", 02750, false, false, 0750},
      {"a regular sticky file", 01755, false, false, 0755},
      {"a link to a set-user-id world-writable file", 04777, true, false, kDefault},
      {"a link to a file 0600", 0600, true, false, kDefault},
      {"a folder at the temporary name", 0600, false, true, 0600},
  };
  const std::string dir = tw_test::make_temp_dir("publish_modes");
  const std::string victim = dir + "/victim", path = dir + "/save.srm", temp = path + ".tmp";
  for (Entry entry : {Entry::kFile, Entry::kVia, Entry::kStream}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entry == Entry::kFile ? "platform_publish_file, "
                               : entry == Entry::kVia ? "platform_publish_file_via, "
                                                      : "platform_publish_stream, ") +
                   c.name);
      std::filesystem::remove_all(dir);
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      const std::string planted = c.link ? victim : path;
      if (c.planted) {
        ASSERT_TRUE(tw_test::write_text(planted, "old\n"));
        ASSERT_EQ(chmod(planted.c_str(), c.planted), 0);
        struct stat st;
        ASSERT_EQ(stat(planted.c_str(), &st), 0);
        ASSERT_EQ(octal(st.st_mode & 07777), octal(c.planted));  // the system kept the set-id bit we test
      }
      if (c.link) {
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
      }
      if (c.folder_at_temp) {
        ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
      }
      bool ok = false;
      std::string reason;
      if (entry == Entry::kFile) {
        char error[512] = "";
        ok = platform_publish_file(path.c_str(), "new", 3, error, sizeof error);
        reason = error;
      } else if (entry == Entry::kVia) {
        int error = 0;
        const PlatformPublishResult result =
            platform_publish_file_via(path.c_str(), temp.c_str(), "new", 3, nullptr, &error);
        ok = result == kPlatformPublishOk;
        if (result == kPlatformPublishOpenFailed) reason = temp + ": " + std::strerror(error);
      } else {
        int error = 0;
        PlatformPublishResult step = kPlatformPublishOk;
        const int fd = platform_publish_stream(path.c_str(), temp.c_str(), &error, &step);
        ok = fd >= 0 && write(fd, "new", 3) == 3 && close(fd) == 0;
        if (step == kPlatformPublishOpenFailed) reason = temp + ": " + std::strerror(error);
      }
      struct stat st;
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      ASSERT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(octal(st.st_mode & 07777), octal(c.expected));
      if (c.folder_at_temp) {
        EXPECT_FALSE(ok);
        const std::string named = entry == Entry::kFile ? "cannot create the temporary file " + temp : temp;
        EXPECT_EQ(reason, named + ": Is a directory");
        EXPECT_EQ(tw_test::read_text(path), "old\n");
      } else {
        EXPECT_TRUE(ok) << reason;
        EXPECT_EQ(tw_test::read_text(path), "new");
      }
      if (c.link) {
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(octal(st.st_mode & 07777), octal(c.planted));
        EXPECT_EQ(tw_test::read_text(victim), "old\n");
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// Only a regular file within the limit is read; anything else is refused before a byte is taken,
// so neither a pipe without a writer nor an endless device can hold the caller.
TEST(Platform, BoundedReadTakesOnlyRegularFilesWithinTheLimit) {
  std::string dir = tw_test::make_temp_dir("bounded_read");
  tw_test::write_text(dir + "/ten.txt", "0123456789");
  tw_test::write_text(dir + "/empty.txt", "");
  mkfifo((dir + "/pipe").c_str(), 0644);
  tw_test::write_text(dir + "/sparse", "");
  ASSERT_EQ(truncate((dir + "/sparse").c_str(), (off_t)1 << 30), 0);
  struct Case {
    std::string path;
    size_t limit;
    PlatformReadStatus status;
    std::string text;
  } cases[] = {
      {dir + "/ten.txt", 10, kPlatformReadOk, "0123456789"},
      {dir + "/ten.txt", 9, kPlatformReadTooLarge, ""},
      {dir + "/empty.txt", 0, kPlatformReadOk, ""},
      {dir + "/missing", 10, kPlatformReadCannotOpen, ""},
      {dir, 10, kPlatformReadNotFile, ""},
      {dir + "/pipe", 10, kPlatformReadNotFile, ""},
      {"/dev/zero", 1u << 20, kPlatformReadNotFile, ""},
      {dir + "/sparse", 16u << 20, kPlatformReadTooLarge, ""},
      {"", 10, kPlatformReadCannotOpen, ""},
  };
  for (const Case& c : cases) {
    uint8_t* data = (uint8_t*)&c;
    size_t size = 99;
    EXPECT_EQ(platform_read_regular_file(c.path.c_str(), c.limit, &data, &size), c.status) << c.path;
    if (c.status == kPlatformReadOk) {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string((const char*)data, size), c.text);
      EXPECT_EQ(data[size], 0);  // NUL after the last byte
    } else {
      EXPECT_EQ(data, nullptr) << c.path;
    }
    std::free(data);
  }
  uint8_t head[4];
  EXPECT_EQ(platform_read_file_head((dir + "/ten.txt").c_str(), head, sizeof head), 4);
  EXPECT_EQ(platform_read_file_head((dir + "/pipe").c_str(), head, sizeof head), -1);
}

// The probe never follows a planted link nor truncates what is there, and leaves nothing behind.
TEST(Platform, WriteProbeLeavesTheFolderAsItWas) {
  std::string dir = tw_test::make_temp_dir("probe");
  std::string outside = tw_test::make_temp_dir("probe_outside");
  tw_test::write_text(outside + "/victim", "keep me\n");
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (dir + "/.korvane_write_probe").c_str()), 0);
  EXPECT_TRUE(platform_probe_writable_dir((dir + "/").c_str()));
  EXPECT_EQ(tw_test::read_text(outside + "/victim"), "keep me\n");
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  EXPECT_EQ(names, std::vector<std::string>{".korvane_write_probe"});  // only the planted link remains
  // A folder the player may not write (root writes anywhere: that part runs unprivileged).
  tw_test::run_unprivileged({dir}, [&] {
    ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
    EXPECT_FALSE(platform_probe_writable_dir((dir + "/").c_str()));
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  });
  EXPECT_FALSE(platform_probe_writable_dir((dir + "/missing/").c_str()));
}

// A new file is only ever new: an existing file or a planted link is left alone.
TEST(Platform, CreateNewFileNeverReplacesAnything) {
  std::string dir = tw_test::make_temp_dir("create_new");
  std::string outside = tw_test::make_temp_dir("create_new_outside");
  char error[160];
  ASSERT_TRUE(platform_create_new_file((dir + "/card.mcd").c_str(), "abc", 3, error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(dir + "/card.mcd"), "abc");
  struct stat info;
  ASSERT_EQ(stat((dir + "/card.mcd").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(platform_create_new_file((dir + "/card.mcd").c_str(), "xyz", 3, error, sizeof error));
  EXPECT_EQ(tw_test::read_text(dir + "/card.mcd"), "abc");
  tw_test::write_text(outside + "/victim", "keep me\n");
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (dir + "/link.mcd").c_str()), 0);
  EXPECT_FALSE(platform_create_new_file((dir + "/link.mcd").c_str(), "xyz", 3, error, sizeof error));
  EXPECT_EQ(tw_test::read_text(outside + "/victim"), "keep me\n");
  EXPECT_FALSE(platform_create_new_file((dir + "/missing/card.mcd").c_str(), "xyz", 3, error, sizeof error));
}

// The companion is made through "<to>.new": a hard link, else a copy; a folder standing at that
// name refuses both, and the reason names it, with `to` as it was.
TEST(Platform, LinkOrCopyNamesTheCompanionNameThatCannotBeMade) {
  const std::string dir = tw_test::make_temp_dir("link_or_copy");
  const std::string from = dir + "/save.srm", to = dir + "/save.srm.bak";
  ASSERT_TRUE(tw_test::write_text(from, "new"));
  char error[512] = "";
  ASSERT_TRUE(platform_link_or_copy_file(from.c_str(), to.c_str(), error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(to), "new");
  ASSERT_TRUE(tw_test::write_text(from + ".other", "other"));
  ASSERT_EQ(mkdir((to + ".new").c_str(), 0755), 0);
  EXPECT_FALSE(platform_link_or_copy_file((from + ".other").c_str(), to.c_str(), error, sizeof error));
  EXPECT_STREQ(error, ("cannot create the temporary file " + to + ".new: Is a directory").c_str());
  EXPECT_EQ(tw_test::read_text(to), "new");
  std::filesystem::remove_all(dir);
}

// A copy of a file is that file: it takes the copied file's mode, never the one it replaces, so a
// backup made over an unreadable old backup can be read back. The copy path of link-or-copy (a
// hard link cannot cross file systems) does the same.
TEST(Platform, ACopyTakesTheModeOfWhatItCopies) {
  const std::string dir = tw_test::make_temp_dir("copy_modes");
  const std::string to = dir + "/save.srm.bak";
  char error[512] = "";
  ASSERT_TRUE(tw_test::write_text(to, "old"));
  ASSERT_EQ(chmod(to.c_str(), 0), 0);
  ASSERT_TRUE(platform_publish_copy(to.c_str(), "new", 3, 04640, error, sizeof error)) << error;
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(octal(st.st_mode & 07777), octal(0640));
  EXPECT_EQ(tw_test::read_text(to), "new");

  // Another file system for the source, so the link fails and the copy is made.
  struct stat here, shm;
  if (stat("/dev/shm", &shm) == 0 && stat(dir.c_str(), &here) == 0 && shm.st_dev != here.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    const std::string from = "/dev/shm/tw_copy_modes_" + std::to_string(getpid());
    ASSERT_TRUE(tw_test::write_text(from, "saved"));
    ASSERT_EQ(chmod(from.c_str(), 0604), 0);
    ASSERT_EQ(chmod(to.c_str(), 0), 0);
    EXPECT_TRUE(platform_link_or_copy_file(from.c_str(), to.c_str(), error, sizeof error)) << error;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(octal(st.st_mode & 07777), octal(0604));
    EXPECT_EQ(tw_test::read_text(to), "saved");
    std::remove(from.c_str());
  }
  std::filesystem::remove_all(dir);
}

// What a reader of a name meets, as the player is told it.
TEST(Platform, EntryKindTellsWhatStandsAtAName) {
  const std::string dir = tw_test::make_temp_dir("entry_kind");
  ASSERT_TRUE(tw_test::write_text(dir + "/file", "x"));
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (dir + "/device").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/file").c_str(), (dir + "/link to file").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/nowhere").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/loop").c_str(), (dir + "/loop").c_str()), 0);
  const struct {
    const char* name;
    PlatformEntryKind kind;
  } cases[] = {{"file", kPlatformEntryFile},         {"link to file", kPlatformEntryFile},
               {"folder", kPlatformEntryFolder},     {"fifo", kPlatformEntryFifo},
               {"device", kPlatformEntryDevice},     {"nowhere", kPlatformEntryBrokenLink},
               {"loop", kPlatformEntryBrokenLink},   {"free", kPlatformEntryNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform_entry_kind((dir + "/" + c.name).c_str()), c.kind);
    EXPECT_EQ(platform_path_taken((dir + "/" + c.name).c_str()), c.kind != kPlatformEntryNone);
  }
  // Nothing stands, nor can, below a file: that name is free too.
  EXPECT_FALSE(platform_path_taken((dir + "/file/below").c_str()));
  uint32_t mode = 0;
  ASSERT_EQ(chmod((dir + "/file").c_str(), 0640), 0);
  EXPECT_TRUE(platform_file_mode((dir + "/link to file").c_str(), &mode));
  EXPECT_EQ(mode, 0640u);
  EXPECT_FALSE(platform_file_mode((dir + "/folder").c_str(), &mode));
  std::filesystem::remove_all(dir);
}

// Holds every kind of entry in `dir` and checks each is held as itself: still at its name beside
// the held one where the file system makes second names, else moved to the held name. The hold
// runs in a bounded child: a hold that opened a FIFO would wait for a writer for ever.
void CheckHolds(const std::string& dir, bool second_names) {
  ASSERT_TRUE(tw_test::write_text(dir + "/file", "x"));
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (dir + "/device").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/file").c_str(), (dir + "/link to file").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/nowhere").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  // Any hold of a kept name in the child, its errno as the exit status (0: held).
  auto hold = [&dir](const std::string& path, const std::string& held) {
    const int status = tw_test::run_forked_in(
        dir,
        [&] {
          int error = 0;
          return platform_hold_entry(path.c_str(), held.c_str(), &error) ? 0 : (error > 0 && error < 256 ? error : 255);
        },
        10);
    EXPECT_NE(status, -1) << "the hold of " << path << " still ran after 10 s (a FIFO opened?) and was ended";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const char* name : {"file", "fifo", "device", "link to file", "nowhere"}) {
    SCOPED_TRACE(name);
    const std::string entry = dir + "/" + name, held = entry + ".held";
    uint64_t before[2], first[2], second[2];
    ASSERT_TRUE(platform_entry_id(entry.c_str(), before));
    ASSERT_EQ(hold(entry, held), 0);
    ASSERT_TRUE(platform_entry_id(held.c_str(), second));
    EXPECT_EQ(before[0], second[0]);
    EXPECT_EQ(before[1], second[1]);
    if (second_names) {
      ASSERT_TRUE(platform_entry_id(entry.c_str(), first));
      EXPECT_EQ(first[0], second[0]);
      EXPECT_EQ(first[1], second[1]);
      // Held once, the name stands: a second hold there is refused.
      EXPECT_EQ(hold(entry, held), EEXIST);
    } else {
      EXPECT_FALSE(platform_path_taken(entry.c_str()));
      // A rename back puts that very entry in place again.
      ASSERT_EQ(rename(held.c_str(), entry.c_str()), 0);
      ASSERT_TRUE(platform_entry_id(entry.c_str(), first));
      EXPECT_EQ(first[1], before[1]);
    }
  }
  if (!second_names) {
    // Nothing at a held name is moved over either.
    ASSERT_TRUE(tw_test::write_text(dir + "/file.held", "taken"));
    EXPECT_EQ(hold(dir + "/file", dir + "/file.held"), EEXIST);
    EXPECT_EQ(tw_test::read_text(dir + "/file"), "x");
    EXPECT_EQ(tw_test::read_text(dir + "/file.held"), "taken");
  }
  const std::string stray = dir + "/stray";
  ASSERT_TRUE(tw_test::write_text(stray, "the only copy"));
  EXPECT_EQ(hold(dir + "/file", stray), EEXIST);
  EXPECT_EQ(tw_test::read_text(stray), "the only copy");
  EXPECT_EQ(tw_test::read_text(dir + "/file"), "x");
  EXPECT_EQ(hold(dir + "/file", dir + "/folder"), EEXIST);
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/folder"));
  EXPECT_EQ(hold(dir + "/folder", dir + "/folder.held"), EPERM);
  EXPECT_FALSE(platform_path_taken((dir + "/folder.held").c_str()));
  EXPECT_TRUE(platform_is_folder_itself((dir + "/folder").c_str()));
  EXPECT_EQ(hold(dir + "/free", dir + "/free.held"), ENOENT);
}

// A hold is a second name of the entry itself, whatever it is: a link is held as the link (never
// what it leads to), a FIFO or a device is never opened. Nothing standing at the held name is ever
// replaced, and a folder cannot be held.
TEST(Platform, AHoldIsASecondNameOfTheEntryItself) {
  const std::string dir = tw_test::make_temp_dir("hold_entry");
  CheckHolds(dir, true);
  std::filesystem::remove_all(dir);
}

// Where the file system makes no second name (FAT, exFAT, another user's entry under
// fs.protected_hardlinks), the hold is the entry itself moved to the held name, by the same rules.
TEST(Platform, AHoldWithoutASecondNameMovesTheEntryItself) {
  const std::string dir = tw_test::make_temp_dir("hold_moved");
  int (*const make_second_name)(const char*, const char*) = g_platform_make_second_name;
  g_platform_make_second_name = [](const char*, const char*) {
    errno = EPERM;
    return -1;
  };
  CheckHolds(dir, false);
  g_platform_make_second_name = make_second_name;
  std::filesystem::remove_all(dir);
}

// A move that never replaces: the entry itself goes to the free name, and whatever stands at a
// taken one (a file, a folder, a link to nowhere) stays as it was, the entry too.
TEST(Platform, AMoveWithoutReplacingMovesTheEntryItselfOnlyOntoAFreeName) {
  const std::string dir = tw_test::make_temp_dir("rename_no_replace");
  ASSERT_TRUE(tw_test::write_text(dir + "/file", "mine"));
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/nowhere").c_str()), 0);
  for (const char* name : {"file", "fifo", "nowhere"}) {
    SCOPED_TRACE(name);
    const std::string entry = dir + "/" + name, moved = entry + ".moved";
    uint64_t before[2], after[2];
    ASSERT_TRUE(platform_entry_id(entry.c_str(), before));
    int error = -1;
    ASSERT_TRUE(platform_rename_no_replace(entry.c_str(), moved.c_str(), &error)) << std::strerror(error);
    EXPECT_FALSE(platform_path_taken(entry.c_str()));
    ASSERT_TRUE(platform_entry_id(moved.c_str(), after));
    EXPECT_EQ(before[1], after[1]);
  }
  ASSERT_TRUE(tw_test::write_text(dir + "/stray", "the only copy"));
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  for (const char* taken : {"stray", "folder", "nowhere.moved"}) {
    SCOPED_TRACE(taken);
    int error = -1;
    EXPECT_FALSE(platform_rename_no_replace((dir + "/file.moved").c_str(), (dir + "/" + taken).c_str(), &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(tw_test::read_text(dir + "/file.moved"), "mine");
  }
  EXPECT_EQ(tw_test::read_text(dir + "/stray"), "the only copy");
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/folder"));
  int error = -1;
  EXPECT_FALSE(platform_rename_no_replace((dir + "/free").c_str(), (dir + "/free.moved").c_str(), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform_path_taken((dir + "/free.moved").c_str()));
  std::filesystem::remove_all(dir);
}

// What a rename or an unlink meets at a name: only a folder itself, never one behind a link. And
// whether a folder takes a new entry, as the player meets it (root writes anywhere: that part runs
// unprivileged).
TEST(Platform, AFolderItselfAndAFolderThatTakesANewEntry) {
  const std::string dir = tw_test::make_temp_dir("folder_itself");
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir + "/folder").c_str(), (dir + "/link to folder").c_str()), 0);
  ASSERT_TRUE(tw_test::write_text(dir + "/file", "x"));
  EXPECT_TRUE(platform_is_folder_itself((dir + "/folder").c_str()));
  for (const char* name : {"link to folder", "file", "free"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform_is_folder_itself((dir + "/" + name).c_str()));
  }
  const struct {
    const char* name;
    int error;  // 0: writable
  } cases[] = {{"folder", 0}, {"link to folder", 0}, {"file", ENOTDIR}, {"free", ENOENT}, {"file/below", ENOTDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    EXPECT_EQ(platform_folder_writable((dir + "/" + c.name).c_str(), &error), c.error == 0);
    EXPECT_EQ(error, c.error);
  }
  tw_test::run_unprivileged({dir}, [&] {
    ASSERT_EQ(chmod((dir + "/folder").c_str(), 0555), 0);
    int error = 0;
    EXPECT_FALSE(platform_folder_writable((dir + "/folder").c_str(), &error));
    EXPECT_EQ(error, EACCES);
    ASSERT_EQ(chmod((dir + "/folder").c_str(), 0755), 0);
  });
  std::filesystem::remove_all(dir);
}

// A staged file holds every byte with the mode asked for (or a new file's), and a name that
// cannot take it (a folder) leaves nothing behind; the staged file then takes its place whole.
TEST(Platform, AStagedFileTakesItsPlaceLater) {
  const std::string dir = tw_test::make_temp_dir("stage");
  const std::string staged = dir + "/save.srm.tmp", target = dir + "/save.srm";
  ASSERT_TRUE(tw_test::write_text(target, "old"));
  char error[256];
  ASSERT_TRUE(platform_stage_file(staged.c_str(), "new", 3, 0600, error, sizeof error)) << error;
  struct stat st;
  ASSERT_EQ(stat(staged.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tw_test::read_text(target), "old");
  ASSERT_TRUE(platform_replace_file(staged.c_str(), target.c_str(), error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(target), "new");
  const mode_t mask = umask(022);
  ASSERT_TRUE(platform_stage_file(staged.c_str(), "x", 1, kPlatformStageDefaultMode, error, sizeof error));
  umask(mask);
  ASSERT_EQ(stat(staged.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(std::remove(staged.c_str()), 0);
  ASSERT_EQ(mkdir(staged.c_str(), 0755), 0);
  EXPECT_FALSE(platform_stage_file(staged.c_str(), "new", 3, 0644, error, sizeof error));
  EXPECT_NE(std::string(error).find(staged), std::string::npos) << error;
  EXPECT_EQ(count_entries(staged), 0);
  std::filesystem::remove_all(dir);
}

TEST(Platform, ReplaceMovesAFinishedFileOverTheTarget) {
  std::string dir = tw_test::make_temp_dir("replace");
  std::string from = dir + "/export.json.tmp", to = dir + "/export.json";
  ASSERT_TRUE(tw_test::write_text(to, "old"));
  ASSERT_TRUE(tw_test::write_text(from, "new"));
  char error[256];
  ASSERT_TRUE(platform_replace_file(from.c_str(), to.c_str(), error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(to), "new");
  EXPECT_EQ(count_entries(dir), 1);
  // A target that is a folder cannot be replaced: both stay as they were.
  ASSERT_TRUE(tw_test::write_text(from, "newer"));
  std::string folder = dir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(folder + "/keep", "x"));
  EXPECT_FALSE(platform_replace_file(from.c_str(), folder.c_str(), error, sizeof error));
  EXPECT_NE(std::string(error).find(folder), std::string::npos);
  EXPECT_EQ(tw_test::read_text(from), "newer");
  EXPECT_FALSE(platform_replace_file((dir + "/missing").c_str(), to.c_str(), error, sizeof error));
  EXPECT_EQ(tw_test::read_text(to), "new");
}

}  // namespace
