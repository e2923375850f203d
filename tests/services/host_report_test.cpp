/*
 * Tests the host report: breadcrumbs are echoed to stderr with a time offset and kept in a ring,
 * and fatal texts and identity fields are kept too. ring_lines reads the ring back through the
 * visitor callback. Each test resets the report first, so the write index, offsets and ring start
 * from empty.
 */
#include "services/host_report.h"

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct Line {
  uint32_t t_ms;
  std::string text;
};

// The visitor gets the vector back through its context pointer and copies each line's time and
// text.
std::vector<Line> ring_lines() {
  std::vector<Line> lines;
  host_report_visit_breadcrumbs(
      [](void* ctx, uint32_t t_ms, const char* text) { static_cast<std::vector<Line>*>(ctx)->push_back({t_ms, text}); },
      &lines);
  return lines;
}

class HostReport : public ::testing::Test {
 protected:
  void SetUp() override { host_report_reset(); }
};

TEST_F(HostReport, FirstBreadcrumbShowsZeroOffset) {
  testing::internal::CaptureStderr();
  host_breadcrumb("starting %s", "up");
  std::string err = testing::internal::GetCapturedStderr();
  // The first breadcrumb after a reset sits at offset zero, printed with three decimals.
  EXPECT_EQ(err, "[host +0.000s] starting up\n");
}

TEST_F(HostReport, RingKeepsTheNewest160) {
  testing::internal::CaptureStderr();
  // 161 writes against a ring of 160: the write index counts every write, the oldest line ("crumb
  // 1") is dropped, and the visit runs oldest first.
  for (int i = 1; i <= 161; ++i) host_breadcrumb("crumb %d", i);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_report_write_index(), 161u);
  std::vector<Line> lines = ring_lines();
  ASSERT_EQ(lines.size(), 160u);
  EXPECT_EQ(lines.front().text, "crumb 2");
  EXPECT_EQ(lines.back().text, "crumb 161");
}

TEST_F(HostReport, LongLinesAreCut) {
  std::string long_text(300, 'x');
  testing::internal::CaptureStderr();
  host_breadcrumb("%s", long_text.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  // A 300-character line is cut to 191 characters, the same in the ring and in the echo.
  EXPECT_EQ(ring_lines().back().text, std::string(191, 'x'));
  EXPECT_EQ(err, "[host +0.000s] " + std::string(191, 'x') + "\n");

  std::string long_fatal(600, 'f');
  testing::internal::CaptureStderr();
  host_report_fatal(long_fatal.c_str());
  // A null fatal text is stored as "(null)" and replaces the earlier one, while the fatal flag
  // stays set.
  host_report_fatal(nullptr);
  testing::internal::GetCapturedStderr();
  char fatal[600];
  host_report_copy_fatal(fatal, sizeof fatal);
  EXPECT_STREQ(fatal, "(null)");  // the last fatal text wins
  EXPECT_EQ(host_report_has_fatal(), 1);
  host_report_fatal(long_fatal.c_str());
  host_report_copy_fatal(fatal, sizeof fatal);
  // Fatal texts are cut to 511 characters, even though the copy buffer could hold more.
  EXPECT_EQ(std::string(fatal), std::string(511, 'f'));
}

TEST_F(HostReport, IdentityKeepsNullFields) {
  testing::internal::CaptureStderr();
  host_report_set_identity("Thornwake Saga", nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(host_report_game(), "Thornwake Saga");
  // A null version falls back to "dev", and the identity is announced on stderr.
  EXPECT_STREQ(host_report_version(), "dev");
  EXPECT_NE(err.find("host_report: Thornwake Saga dev"), std::string::npos);
}

TEST_F(HostReport, SafeFromSeveralThreads) {
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) host_breadcrumb("thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  std::string err = testing::internal::GetCapturedStderr();
  // With 8 threads writing 500 lines each, all 4000 writes are counted, while the ring still keeps
  // 160 lines with non-decreasing times.
  EXPECT_EQ(host_report_write_index(), 4000u);
  std::vector<Line> lines = ring_lines();
  ASSERT_EQ(lines.size(), 160u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].t_ms, lines[i].t_ms);
  // An rfind starting at position 0 is a prefix test.
  for (const Line& line : lines) EXPECT_EQ(line.text.rfind("thread ", 0), 0u);
  // Every echo is one whole line.
  size_t count = 0;
  for (char c : err) count += c == '\n';
  EXPECT_EQ(count, 4000u);
}

}  // namespace
