// Counting usable processors from sched_getaffinity and cgroup v2 files.
#include "app/processors.h"

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr int32_t MaxJobs = 64;

std::optional<std::string> ReadSmallFile(const std::string& name) {
  std::ifstream in(name);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Rounds a partial processor up: "150000 100000" gives (150000 + 99999) / 100000 = 2, so a
// positive quota never yields 0.
std::optional<int32_t> ProcessorsOfCpuMax(const std::string& text) {
  std::istringstream in(text);
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
  // Digits alone, at most 18 of them, keep std::stoll from throwing, since the largest such value
  // fits in a long long.
  if (quota.empty() || quota.find_first_not_of("0123456789") != std::string::npos ||
      quota.size() > 18)
    return std::nullopt;
  const long long allowed = std::stoll(quota);
  if (allowed <= 0) return std::nullopt;
  const long long processors = (allowed + period - 1) / period;
  // The cap comes before the cast, so a huge quota cannot be cut off when narrowed to 32 bits.
  return static_cast<int32_t>(std::min<long long>(processors, MaxJobs));
}

// The leading slash stays ("0::/a/b" gives "/a/b"), because DefaultJobCount appends the result
// directly to the mount folder.
std::optional<std::string> CgroupV2Path(const std::string& procSelfCgroup) {
  std::istringstream in(procSelfCgroup);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  return std::nullopt;
}

int32_t DefaultJobCount() {
  int32_t count = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the call fails, count stays 1, and the quotas below can only lower it.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) count = std::max(1, CPU_COUNT(&set));
  if (const auto self = ReadSmallFile("/proc/self/cgroup"))
    if (const auto path = CgroupV2Path(*self)) {
      // The quota of every cgroup from ours up to the root applies.
      std::filesystem::path group = "/sys/fs/cgroup" + *path;
      // A level without a readable cpu.max or with no limit is passed over; the smallest limit
      // wins.
      for (int depth = 0; depth < 64; ++depth) {
        if (const auto text = ReadSmallFile((group / "cpu.max").string()))
          if (const auto limit = ProcessorsOfCpuMax(*text)) count = std::min(count, *limit);
        if (group == "/sys/fs/cgroup" || !group.has_parent_path()) break;
        group = group.parent_path();
      }
    }
  return std::clamp(count, 1, MaxJobs);
}
