// The default thread count of a run (tintmill-cli, the Python module): the
// processors this process may use, as nproc(1) counts them (its CPU
// affinity), further limited by a cgroup v2 CPU quota (cpu.max) of its own
// cgroup or any above it, and at most 64. The result never depends on the
// count; only speed and memory do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The processors a cpu.max text ("max 100000", "150000 100000") allows,
// rounded up; nullopt for no limit or an unreadable text.
std::optional<int32_t> ProcessorsOfCpuMax(const std::string& text);
// The cgroup v2 path of this process from /proc/self/cgroup's text
// ("0::/user.slice/x.scope"); nullopt when it is not in a v2 hierarchy.
std::optional<std::string> CgroupV2Path(const std::string& procSelfCgroup);

// sched_getaffinity's count, limited as said above; at least 1.
int32_t DefaultJobCount();
