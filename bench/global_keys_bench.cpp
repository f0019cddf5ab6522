// Global key processing with every record changed (one key set for the one
// class every user is in) on user files of 10,000, 100,000 and 1,000,000
// records, side by side with copying the user file (`cp A B && sync B`, the
// copy only), alternating, each the median of 5 rounds in the same run. The
// processing is timed as a fresh process that only runs it (start-up
// included), and that process's peak resident set is reported.
//
// Each size runs on two files of the same bytes that differ in how the page
// cache holds them, which decides the cost of the mapping (a fault and a
// write-enable per cached piece): "records" was written one record per
// write, as a BBS writes it, and is held in small pages; "blocks" was written
// in 4 MB writes, as tav's purge and sorted save write it (a file read in
// from disk is held in large pieces alike).
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_global_keys_bench
//   build-bench/bench_global_keys_bench [records...]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "maintenance/global_keys.h"
#include "maintenance/progress.h"
#include "support/user_fixture.h"

namespace {

using tav::bench::Median;

constexpr int kRounds = 5;
constexpr uint16_t kLevel = 10;

void WriteUsers(const std::string& path, int records, bool inBlocks = false) {
  tav::UserRecord r = tav::fixture::MakeUser("Some User");
  r.SetPriv(kLevel);
  r.SetKeys(0);
  const int perWrite = inBlocks ? (4 << 20) / int(r.bytes.size()) : 1;
  std::vector<uint8_t> chunk;
  for (int n = 0; n < perWrite; ++n) chunk.insert(chunk.end(), r.bytes.begin(), r.bytes.end());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::exit(1);
  std::setvbuf(out, nullptr, _IONBF, 0);  // each fwrite one write(2)
  for (int n = 0; n < records; n += perWrite) {
    const size_t count = size_t(std::min(perWrite, records - n));
    if (std::fwrite(chunk.data(), r.bytes.size(), count, out) != count) std::exit(1);
  }
  std::fclose(out);
}

// Sets key 1 for everyone: every record changes. Exit 0 when all `records` did.
int Process(const std::string& base, long records) {
  tav::maint::GlobalKeysRequest q;
  q.base = base;
  q.levels = {kLevel};
  q.actions[0] = tav::maint::kKeySet;
  tav::maint::SilentProgress silent;
  const tav::maint::GlobalKeysResult r = tav::maint::ProcessKeySettings(q, silent);
  return r.ran() && long(r.changed) == records ? 0 : 1;
}

// Runs this binary as `--keys-only base records`: its wall time (fork to
// reaped) and peak resident set (kB); false when it did not exit 0.
bool TimeChild(const std::string& base, int records, double& seconds, long& peakKb) {
  return tav::bench::RunFresh("/proc/self/exe", {"--keys-only", base, std::to_string(records)}, "",
                              seconds, peakKb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--keys-only")
    return Process(argv[2], std::atol(argv[3]));
  if (argc == 4 && std::string(argv[1]) == "--write-only") {  // a file to profile a run on
    WriteUsers(std::string(argv[2]) + ".BBS", std::atoi(argv[3]));
    return 0;
  }

  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10'000, 100'000, 1'000'000};

  namespace stdfs = std::filesystem;
  const stdfs::path dir = tav::bench::MakeScratchDir("tav-keys-bench-");
  const std::string base = (dir / "USER").string();
  const std::string bbs = base + ".BBS", copy = (dir / "COPY.BBS").string();
  std::printf("%10s %8s %12s %12s %8s %12s\n", "records", "written", "cp+sync ms", "keys ms",
              "ratio", "peak kB");
  for (const int records : sizes) {
    for (const bool inBlocks : {false, true}) {
      std::vector<double> cpTimes, keyTimes;
      long peakKb = 0;
      for (int round = 0; round < kRounds; ++round) {
        // A fresh file each round, so every record changes again; written
        // back to disk first, as a user file that has stood a while is.
        WriteUsers(bbs, records, inBlocks);
        stdfs::remove(copy);
        if (std::system("sync") != 0) return 1;
        if (!tav::bench::TimeShell(tav::bench::CopyAndSyncCommand(bbs, copy), cpTimes)) return 1;
        double s = 0;
        long kb = 0;
        if (!TimeChild(base, records, s, kb)) {
          std::fprintf(stderr, "the key processing did not run as expected\n");
          return 1;
        }
        keyTimes.push_back(s);
        peakKb = std::max(peakKb, kb);
      }
      const double cpMedian = Median(cpTimes), keyMedian = Median(keyTimes);
      std::printf("%10d %8s %12.1f %12.1f %8.2f %12ld\n", records, inBlocks ? "blocks" : "records",
                  cpMedian * 1000, keyMedian * 1000, keyMedian / cpMedian, peakKb);
      std::fflush(stdout);
    }
  }
  stdfs::remove_all(dir);
  return 0;
}
