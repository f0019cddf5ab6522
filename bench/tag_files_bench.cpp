// Deleting the message-tag files of 10,000 purged slots from a tag directory
// of 20,000 files, against `ls -f` of that same directory, in one run. The
// deletion lists the directory once, so it should cost about one listing
// plus the unlinks, whatever the number of slots: the unlinks of the 10,000
// files present dominate, and with none of them present the cost is the one
// listing.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_tag_files_bench
//   build-bench/bench_tag_files_bench --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
//
// The directory is refilled outside the timed part of every iteration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "maintenance/tag_files.h"
#include "support/run_binary.h"

namespace tav {
namespace {

constexpr int kFiles = 20000;   // tag files in the directory (slots 1 ... 20,000)
constexpr int kPurged = 10000;  // every other slot purged

void Fill(const std::string& dir) {
  for (int slot = 1; slot <= kFiles; ++slot) {
    const std::string path = dir + "/" + maint::TagFileName(uint16_t(slot));
    if (!std::filesystem::exists(path)) std::ofstream(path) << "tags";
  }
}

std::vector<uint16_t> PurgedSlots() {
  std::vector<uint16_t> slots;
  for (int i = 0; i < kPurged; ++i) slots.push_back(uint16_t(2 * i + 1));
  return slots;
}

void BM_DeleteTagFiles(benchmark::State& state) {
  fixture::TempDir dir;
  const std::string dats = dir / "Dats";
  std::filesystem::create_directories(dats);
  const std::vector<uint16_t> slots = PurgedSlots();
  for (auto _ : state) {
    state.PauseTiming();
    Fill(dats);
    state.ResumeTiming();
    const uint32_t deleted = maint::DeleteTagFiles(dats, slots);
    if (deleted != kPurged) state.SkipWithError("not every tag file went");
  }
}
BENCHMARK(BM_DeleteTagFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same 10,000 slots with no tag file among the 20,000: what is left is
// the one listing (a lookup per absent name would list the directory 10,000
// times).
void BM_DeleteTagFilesNoneThere(benchmark::State& state) {
  fixture::TempDir dir;
  const std::string dats = dir / "Dats";
  std::filesystem::create_directories(dats);
  Fill(dats);
  std::vector<uint16_t> slots;
  for (int i = 0; i < kPurged; ++i) slots.push_back(uint16_t(kFiles + 1 + i));
  for (auto _ : state) {
    if (maint::DeleteTagFiles(dats, slots) != 0)
      state.SkipWithError("deleted a file of another slot");
  }
}
BENCHMARK(BM_DeleteTagFilesNoneThere)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ListDirectoryWithLs(benchmark::State& state) {
  fixture::TempDir dir;
  const std::string dats = dir / "Dats";
  std::filesystem::create_directories(dats);
  Fill(dats);
  const std::string command = "ls -f " + fixture::ShellQuote(dats) + " >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
  }
}
BENCHMARK(BM_ListDirectoryWithLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tav

BENCHMARK_MAIN();
