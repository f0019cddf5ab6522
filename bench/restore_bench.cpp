// Moving T tagged users (1,000 by default) out of a purged-users file of 5 T
// records into a user file of N records (100,000 by default: 46 MB),
// flushes included, side by side with copying the user file
// (`cp A B && sync B`, the copy only), each the median of 5 rounds in the
// same run; and the peak resident set of a process that only runs the move.
// Above 8 MB of moved records (about 18,000 users) the move appends in
// chunks; `--records 1000000 --tagged 20001` is the large case.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_restore_bench
//   build-bench/bench_restore_bench [--records N] [--tagged T]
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
#include "maintenance/restore_move.h"
#include "platform/clock.h"
#include "support/user_fixture.h"

namespace {

using tav::bench::Median;
using tav::bench::Seconds;

// From the command line; the child that only moves reads them from the
// environment its parent sets.
int kUsers = 100'000;
int kTagged = 1'000;
int kPurged = 5'000;
constexpr int kRounds = 5;

// Slots 0 .. kUsers-1 with every hundredth missing, so the move fills gaps
// and then runs past the end.
void WriteUsers(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  for (int n = 0; n < kUsers; ++n) {
    tav::UserRecord r = tav::fixture::MakeUser("User " + std::to_string(n));
    r.SetLastReadSlot(uint16_t(n % 100 == 99 ? n + 1 : n));
    block.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    if (block.size() > (4 << 20)) {
      out.write(block.data(), std::streamsize(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), std::streamsize(block.size()));
}

// Every fifth record tagged.
void WritePurged(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (int n = 0; n < kPurged; ++n) {
    tav::UserRecord r = tav::fixture::MakeUser("Purged " + std::to_string(n));
    r.SetStatus(n % (kPurged / kTagged) == 0 ? 4 : 1);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
}

bool Move(const std::string& base) {
  tav::SystemClock clock;
  tav::maint::RestoreInput in;
  in.base = base;
  in.systemPath = std::filesystem::path(base).parent_path().string() + "/";
  in.clock = &clock;
  tav::maint::SilentProgress progress;
  const tav::maint::RestoreResult r = tav::maint::MoveTaggedUsers(in, progress);
  return r.ran() && r.moved == uint32_t(kTagged);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* v = std::getenv("TAV_BENCH_RECORDS")) kUsers = std::atoi(v);
  if (const char* v = std::getenv("TAV_BENCH_TAGGED")) kTagged = std::atoi(v);
  if (argc == 3 && std::string(argv[1]) == "--move-only") return Move(argv[2]) ? 0 : 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--records") kUsers = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--tagged") kTagged = std::atoi(argv[i + 1]);
  }
  kPurged = 5 * kTagged;
  setenv("TAV_BENCH_RECORDS", std::to_string(kUsers).c_str(), 1);
  setenv("TAV_BENCH_TAGGED", std::to_string(kTagged).c_str(), 1);

  namespace stdfs = std::filesystem;
  const stdfs::path dir = tav::bench::MakeScratchDir("tav-restore-bench-");
  const std::string base = (dir / "USER").string();
  const std::string bbs = base + ".BBS", prg = base + ".PRG";
  const std::string pristineBbs = (dir / "PRISTINE.BBS").string();
  const std::string pristinePrg = (dir / "PRISTINE.PRG").string();
  const std::string copy = (dir / "COPY.BBS").string();
  WriteUsers(pristineBbs);
  WritePurged(pristinePrg);
  auto fresh = [&] {
    stdfs::copy_file(pristineBbs, bbs, stdfs::copy_options::overwrite_existing);
    stdfs::copy_file(pristinePrg, prg, stdfs::copy_options::overwrite_existing);
    if (std::system("sync") != 0) std::exit(1);
  };

  const std::string cp = tav::bench::CopyAndSyncCommand(bbs, copy);
  std::vector<double> cpTimes, moveTimes;
  for (int round = 0; round < kRounds; ++round) {
    fresh();
    stdfs::remove(copy);
    if (!tav::bench::TimeShell(cp, cpTimes)) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    if (!Move(base)) {
      std::fprintf(stderr, "the move did not run as expected\n");
      return 1;
    }
    moveTimes.push_back(Seconds(t0));
  }
  fresh();
  const long peakKb = tav::bench::ChildPeakKb("restore_bench", "--move-only", base);
  stdfs::remove_all(dir);

  const double cpMedian = Median(cpTimes), moveMedian = Median(moveTimes);
  std::printf("user file               %d records (%lld bytes)\n", kUsers,
              static_cast<long long>(kUsers) * tav::UserRecord::kSize);
  std::printf("purged-users file       %d records, %d tagged\n", kPurged, kTagged);
  std::printf("cp + sync  (median of %d) %8.1f ms\n", kRounds, cpMedian * 1000);
  std::printf("move       (median of %d) %8.1f ms\n", kRounds, moveMedian * 1000);
  std::printf("ratio move / cp+sync      %8.2f\n", moveMedian / cpMedian);
  std::printf("peak RSS of a move        %8ld kB\n", peakKb);
  return 0;
}
