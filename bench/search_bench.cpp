// A Desc search that finds nothing over 100,000 records with a description
// for every other record, side by side with reading both files once
// sequentially (cat to /dev/null, and a plain buffered read). The search
// should stay within 3 x the sequential read.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_search_bench
//   build-bench/bench_search_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "browser/app.h"
#include "browser/search.h"
#include "platform/batch_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/colors.h"
#include "support/doubles.h"
#include "userfile/user_record.h"

namespace {

constexpr int kRecords = 100'000;

// Both files are put together in memory and written in one go. The destructor removes the whole
// directory, so nothing else worth keeping may be put there.
struct Files {
  std::string dir, bbs, ext;
  Files() {
    std::random_device rd;
    dir = (std::filesystem::temp_directory_path() / ("tav-bench-" + std::to_string(rd()))).string();
    std::filesystem::create_directory(dir);
    bbs = dir + "/USER.BBS";
    ext = dir + "/USER.EXT";
    // These two bytes come first, so the first description starts at offset 2 and no record is
    // given offset 0.
    std::string extBytes = "C!";
    std::string userBytes;
    userBytes.reserve(size_t(kRecords) * tav::UserRecord::kSize);
    for (int n = 0; n < kRecords; ++n) {
      tav::UserRecord r;
      r.SetName("User number " + std::to_string(n));
      r.SetCity("Springfield");
      // The length is held in units of 20 bytes: 23 * 20 = 460 bytes a record.
      r.SetRecLen20(23);
      if (n % 2 == 0) {
        std::string text = "Calls in most evenings, likes the file areas and the chat rooms; user " +
                           std::to_string(n) + " of the test base, a description of some length.";
        // Taken before the entry is appended, so the offset points at its four-byte header, not at
        // the text.
        r.SetExtOffset(int32_t(extBytes.size()));
        // The length counts the closing NUL appended below but not the header.
        const uint16_t len = uint16_t(text.size() + 1);
        // Only the low 16 bits of the number fit, low byte first: record 70,000 is written as
        // 4,464 (70,000 - 65,536), bytes 0x70 0x11.
        extBytes += char(n & 0xFF);
        extBytes += char((n >> 8) & 0xFF);
        extBytes += char(len & 0xFF);
        extBytes += char(len >> 8);
        extBytes += text;
        extBytes += '\0';
      }
      userBytes.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    }
    // The temporary stream closes at the end of the statement, so the data has left its buffer
    // before a benchmark opens the file.
    std::ofstream(bbs, std::ios::binary) << userBytes;
    std::ofstream(ext, std::ios::binary) << extBytes;
  }
  ~Files() {
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Files& TheFiles() {
  // Built on the first call and shared by the benchmarks. Each calls this ahead of its loop, which
  // keeps the writing out of the timing.
  static Files files;
  return files;
}

void BM_CatBothFiles(benchmark::State& state) {
  Files& f = TheFiles();
  const std::string cmd = "cat '" + f.bbs + "' '" + f.ext + "' > /dev/null";
  // Wall time is the figure to compare here: the shell and cat are child processes, whose CPU time
  // the library's default CPU column leaves out.
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
}
BENCHMARK(BM_CatBothFiles)->Unit(benchmark::kMillisecond);

void BM_ReadBothFiles(benchmark::State& state) {
  Files& f = TheFiles();
  std::vector<char> buf(1 << 17);
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string* path : {&f.bbs, &f.ext}) {
      std::FILE* fp = std::fopen(path->c_str(), "rb");
      size_t got;
      while ((got = std::fread(buf.data(), 1, buf.size(), fp)) > 0) total += got;
      std::fclose(fp);
    }
    // Keeps the compiler from dropping the otherwise unused sum.
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadBothFiles)->Unit(benchmark::kMillisecond);

void BM_DescSearchNoMatch(benchmark::State& state) {
  Files& f = TheFiles();
  tav::Console con;
  tav::ScriptedKeyboard kb;
  tav::FakeClock clock;
  tav::MemoryBatchConsole out;
  tav::App app(con, kb, clock, out);
  app.cfg.colorScheme = 2;
  tav::ApplyColorScheme(app);
  app.store.base = f.dir + "/USER";
  app.store.userPath = f.bbs;
  app.store.recordLength = tav::UserRecord::kSize;
  // The index of the last record, 99,999, not the count.
  app.store.highestRecord = kRecords - 1;
  for (auto _ : state) {
    auto r = tav::ScanForMatch(app, tav::kSearchDesc, "no such words anywhere", 0);
    if (r.outcome != tav::ScanResult::kNotFound) state.SkipWithError("unexpected match");
  }
}
BENCHMARK(BM_DescSearchNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
