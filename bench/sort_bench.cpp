// Building the sort order by last name over 100,000 records (46 MB, about
// 600,000 characters of last names; another count as the argument), side by side with copying the user
// file (`cp A B && sync B`, the copy only), each the median of 5 rounds in
// the same run; and the peak resident set of a process that only builds
// the order.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_sort_bench && build-bench/bench_sort_bench [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "maintenance/progress.h"
#include "maintenance/sort_order.h"
#include "support/user_fixture.h"

namespace {

using tav::bench::Median;
using tav::bench::Seconds;

int kRecords = 100'000;  // or the first argument
constexpr int kRounds = 5;

// Writes the user file record by record, so this process stays small.
void WriteUsers(const std::string& path) {
  std::mt19937 rng(7);
  std::ofstream out(path, std::ios::binary);
  for (int n = 0; n < kRecords; ++n) {
    const tav::UserRecord r = tav::bench::RandomLastNameUser(rng, n);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
}

size_t Build(const std::string& path) {
  tav::maint::SortRequest q;
  q.userPath = path;
  q.primary = tav::kLastName;
  tav::maint::SilentProgress progress;
  const tav::maint::SortResult r = tav::maint::BuildSortOrder(q, progress);
  if (!r.ran()) {
    std::fprintf(stderr, "the build was refused\n");
    std::exit(1);
  }
  return r.order.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--build-only") return Build(argv[2]) > 0 ? 0 : 1;
  if (argc == 2) kRecords = std::atoi(argv[1]);

  const std::filesystem::path dir = tav::bench::MakeScratchDir("tav-sort-bench-");
  const std::string bbs = (dir / "USER.BBS").string(), copy = (dir / "COPY.BBS").string();
  WriteUsers(bbs);

  const std::string cp = tav::bench::CopyAndSyncCommand(bbs, copy);
  std::vector<double> cpTimes, sortTimes;
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::remove(copy);
    if (!tav::bench::TimeShell(cp, cpTimes)) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    Build(bbs);
    sortTimes.push_back(Seconds(t0));
  }
  const long peakKb = tav::bench::ChildPeakKb("sort_bench", "--build-only", bbs);
  std::filesystem::remove_all(dir);

  const double cpMedian = Median(cpTimes), sortMedian = Median(sortTimes);
  std::printf("records                 %d (%lld bytes)\n", kRecords,
              static_cast<long long>(kRecords) * tav::UserRecord::kSize);
  std::printf("cp + sync  (median of %d) %8.1f ms\n", kRounds, cpMedian * 1000);
  std::printf("sort order (median of %d) %8.1f ms\n", kRounds, sortMedian * 1000);
  std::printf("ratio sort / cp+sync      %8.2f\n", sortMedian / cpMedian);
  std::printf("peak RSS of a build       %8ld kB\n", peakKb);
  return 0;
}
