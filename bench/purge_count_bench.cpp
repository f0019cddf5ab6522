// The Purge Settings screen's count at 1,000,000 users: how long one
// recount from the screen's table takes (every change of a setting does
// one; the target is at most 0.1 s), and the scan that fills the table
// when the screen opens, against `cat` of the same user file in the same
// run. Median of 5 each.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_purge_count_bench
//   build-bench/bench_purge_count_bench [users]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "browser/purge_settings.h"
#include "maintenance/purge.h"
#include "support/user_fixture.h"

namespace tav {
namespace {

int Main(int users) {
  const std::filesystem::path dir = bench::MakeScratchDir("tav-purge-count-");
  const std::string path = (dir / "USER.BBS").string();
  // 49 classes, each purging by calls, days or both; users spread over
  // them with random calls and last calls, some deleted and permanent.
  std::vector<maint::PurgeClass> classes;
  for (int i = 0; i < 49; ++i)
    classes.push_back({uint16_t(10 + i), 1, (i % 3) != 1 ? 5 + i : 0, (i % 3) != 0 ? 30 + i : 0});
  std::mt19937 rng(7);
  {
    std::vector<UserRecord> recs;
    recs.reserve(size_t(users));
    for (int n = 0; n < users; ++n) {
      const uint16_t priv = uint16_t(10 + rng() % 52);  // a few levels without a class
      const int16_t status = int16_t(rng() % 50 == 0 ? 1 : rng() % 50 == 0 ? 2 : 0);
      UserRecord rec = fixture::MakeUser("User " + std::to_string(n));
      rec.SetU16(UserRecord::kLastReadSlotOff, uint16_t(n % 65535 + 1));
      rec.SetU16(UserRecord::kPrivOff, priv);
      rec.SetS16(UserRecord::kStatusOff, status);
      rec.SetU16(UserRecord::kCallTotOff, uint16_t(rng() % 200));
      // A DOS date in the low half: day, month, years since 1980.
      const uint32_t date = uint32_t((2023 + int(rng() % 2) - 1980) << 9) |
                            uint32_t((1 + rng() % 12) << 5) | uint32_t(1 + rng() % 28);
      rec.SetU32(UserRecord::kLCallOff, date);
      recs.push_back(rec);
    }
    fixture::WriteUserFile(path, recs);
  }
  LocalTime today{};
  today.year = 2024;
  today.month = 6;
  today.day = 15;

  std::vector<double> scan, cat, recount;
  std::vector<CountEntry> table;
  int64_t counted = 0;
  for (int run = 0; run < 5; ++run) {
    if (!bench::TimeShell("cat '" + path + "' > /dev/null", cat)) return 1;
    auto t0 = std::chrono::steady_clock::now();
    bool complete = false;
    table = ReadCountTable(path, today, {}, complete);
    scan.push_back(bench::Seconds(t0));
    if (!complete) return 1;
    t0 = std::chrono::steady_clock::now();
    // A change of setting between recounts, as the screen makes them.
    classes[size_t(run)].flag = uint8_t(run % 2);
    counted = CountPurged(table, classes);
    recount.push_back(bench::Seconds(t0));
  }
  std::printf("users: %d, would be purged: %lld, table: %.1f MB\n", users, (long long)counted,
              double(table.size() * sizeof(CountEntry)) / 1e6);
  std::printf("recount:            %.4f s (median of 5; target at most 0.1 s)\n", bench::Median(recount));
  std::printf("scan on opening:    %.4f s, cat of the file %.4f s, ratio %.2f\n", bench::Median(scan),
              bench::Median(cat), bench::Median(scan) / bench::Median(cat));
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tav

int main(int argc, char** argv) { return tav::Main(argc > 1 ? std::atoi(argv[1]) : 1'000'000); }
