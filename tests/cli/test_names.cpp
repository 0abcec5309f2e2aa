// The pieces of tintmill-cli that need no process: how names are shown in
// messages, and how the default thread count reads cgroup limits.
#include <gtest/gtest.h>

#include <string>

#include "cli/messages.h"
#include "app/processors.h"

namespace {

// Tables of inputs and expected results check name quoting and the reading of cgroup CPU limits.
// Spaces and non-ASCII letters leave a name plain; an empty name, control characters, double
// quotes or backslashes get it quoted and escaped.
TEST(CliNames, PlainNamesStayAndOthersAreQuotedAsLsDoes) {
  const struct {
    // Held as std::string so that a name can contain a NUL: the length 8 is passed because a bare
    // literal would end at "nul".
    std::string name;
    std::string shown;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"dir with spaces/été.jpg", "dir with spaces/été.jpg"},
      {"", "\"\""},
      {"a\033b", "\"a\\033b\""},
      {"crlf\r", "\"crlf\\r\""},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\there", "\"tab\\there\""},
      {std::string("nul\0byte", 8), "\"nul\\000byte\""},
      {"bell\a\b\v\f", "\"bell\\a\\b\\v\\f\""},
      {"del\x7f", "\"del\\177\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ShowName(c.name), c.shown);
    EXPECT_EQ(QuoteName(c.name).front(), '"');
  }
  EXPECT_EQ(QuoteName("photo.jpg"), "\"photo.jpg\"");
  EXPECT_EQ(EscapeControls("a: b\033c\nd\r"), "a: b\\033c\nd\\r");
}

TEST(CliProcessors, CgroupQuotasRoundUpAndMaxMeansNone) {
  const struct {
    const char* text;
    std::optional<int32_t> processors;
  } cases[] = {
      {"max 100000\n", std::nullopt},
      {"100000 100000\n", 1},
      {"150000 100000\n", 2},
      {"50000 100000\n", 1},
      {"400000 100000", 4},
      {"100000000 1000", 64},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"100000 0", std::nullopt},
      {"-5 100000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Quota over period, rounded up and held to 64: 150000/100000 gives 2, and 100000000/1000
    // would be 100000 but gives 64.
    EXPECT_EQ(ProcessorsOfCpuMax(c.text), c.processors);
  }
  EXPECT_EQ(CgroupV2Path("0::/user.slice/session-1.scope\n"), "/user.slice/session-1.scope");
  // The "0::" entry counts even when a v1 line precedes it.
  EXPECT_EQ(CgroupV2Path("12:cpu,cpuacct:/docker/x\n0::/\n"), "/");
  EXPECT_EQ(CgroupV2Path("12:cpu,cpuacct:/docker/x\n"), std::nullopt);
  // The value depends on the machine, so only its range is checked.
  const int32_t jobs = DefaultJobCount();
  EXPECT_GE(jobs, 1);
  EXPECT_LE(jobs, 64);
}

}  // namespace
