// The conformance-data guard: a fresh clone skips what needs ../shared, a CI run fails it.
#include <gtest/gtest-spi.h>

#include <cstdlib>

#include "tests/support/test_support.h"

namespace {

bool g_reached_the_rest = false;

void NeedsAbsentData() {
  TW_REQUIRE_TESTDATA("no/such/entry", path);
  g_reached_the_rest = true;
}

TEST(RequireTestdata, FailsUnderCiAndSkipsOtherwise) {
  const char* saved = std::getenv("CI");
  const std::string kept = saved ? saved : "";
  setenv("CI", "true", 1);
  EXPECT_NONFATAL_FAILURE(NeedsAbsentData(), "conformance data not found under CI=true: ../shared/testdata/no/such/entry");
  EXPECT_FALSE(g_reached_the_rest);
  for (const char* value : {"", "false", "1"}) {
    setenv("CI", value, 1);
    EXPECT_FALSE(tw_test::testdata_required()) << value;
  }
  unsetenv("CI");
  EXPECT_FALSE(tw_test::testdata_required());
  if (saved) setenv("CI", kept.c_str(), 1);
}

TEST(RequireTestdata, PresentDataIsFound) {
  TW_REQUIRE_TESTDATA("", root);  // the folder itself: present here, skipped in a fresh clone
  EXPECT_FALSE(root.empty());
}

}  // namespace
