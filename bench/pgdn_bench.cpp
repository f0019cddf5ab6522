// What a record change costs on the terminal: the bytes sent and the CPU time
// of one PgDn (read the record ten further on, paint its values, draw the
// changed cells) against a full repaint of the record screen.
//
//   cmake -S . -B build-bench -G Ninja -DTAV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_pgdn_bench && build-bench/bench_pgdn_bench
//
// The terminal is xterm-256color (and xterm for 8 colours) drawing into a
// file; bytes_per_op is the growth of that file per iteration.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/command_loop.h"
#include "browser/record_screen.h"
#include "platform/terminal.h"
#include "screen/frames.h"
#include "support/screen_fixture.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr int kUsers = 200;

// Users that differ in every field shown, as a real user file does.
std::vector<UserRecord> VariedUsers() {
  static const char* first[] = {"Anna", "Bert", "Carla", "Dieter", "Eva", "Frank", "Gina", "Hanno"};
  static const char* last[] = {"Quast", "Meier", "Okonkwo", "Lindqvist", "Ferreira", "Bauer"};
  static const char* city[] = {"Tacoma, WA", "Hamburg", "Lisbon", "Uppsala", "Lagos", "Graz"};
  std::vector<UserRecord> users;
  uint32_t r = 12345;
  auto next = [&] { return (r = r * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < kUsers; ++i) {
    UserRecord u = fixture::MakeUser(std::string(first[next() % 8]) + " " + last[next() % 6]);
    u.SetCity(city[next() % 6]);
    u.SetAlias("Handle" + std::to_string(next() % 1000));
    u.SetPhone("+49 40 " + std::to_string(1000000 + next() % 9000000));
    u.SetCallTot(uint16_t(next() % 5000));
    u.SetMsgR(int32_t(next() % 100000));
    u.SetMsgW(int32_t(next() % 10000));
    u.SetUpKb(int32_t(next() % 500000));
    u.SetDnKb(int32_t(next() % 500000));
    u.SetUpFiles(int32_t(next() % 1000));
    u.SetDnFiles(int32_t(next() % 1000));
    u.SetMtxCrd(uint16_t(next() % 30000));
    u.SetKeys(next());
    u.SetBits(uint8_t(next()));
    u.SetBits2(uint16_t(next()));
    u.SetHelpLvl(uint8_t(next() % 3 * 2 + 2));
    u.SetTimeTdy(uint16_t(next() % 120));
    u.SetPriv(i == 0 ? 100 : (next() % 2 ? 10 : 30));
    users.push_back(u);
  }
  return users;
}

struct Screen {
  explicit Screen(const char* termType) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    fixture::WriteUserFile(fx.Path("USER.BBS"), VariedUsers());
    outPath = fx.Path("terminal.out");
    out = std::fopen(outPath.c_str(), "w");
    in = std::fopen("/dev/null", "r");
    term = Terminal::OpenOn(out, in, termType, 25, 80);
    app = std::make_unique<App>(term->console(), fx.kb, fx.clock, fx.out);
    App& a = *app;
    a.state() = fx.app.state();
    a.store.highestRecord = kUsers - 1;
    ReadRecord(a.store, 0);
    a.con.SetColors(-1, 0);
    a.con.ClearScreen();
    PaintRecordScreen(a, Region::kAll);
    PaintRecordValues(a, Region::kAll);
    a.con.Flush();
  }
  ~Screen() {
    term.reset();
    std::fclose(out);
    std::fclose(in);
  }
  uintmax_t Sent() {
    std::fflush(out);
    return std::filesystem::file_size(outPath);
  }

  test::ScreenFixture fx{2, 1};
  std::string outPath;
  FILE* out = nullptr;
  FILE* in = nullptr;
  std::unique_ptr<Terminal> term;
  std::unique_ptr<App> app;
};

void PgDn(benchmark::State& state, const char* termType) {
  Screen s(termType);
  uintmax_t before = s.Sent();
  int32_t n = 0;
  for (auto _ : state) {
    n = (n + 10) % kUsers;
    MoveTo(*s.app, n);
    s.app->con.Flush();
  }
  state.counters["bytes_per_op"] =
      benchmark::Counter(double(s.Sent() - before), benchmark::Counter::kAvgIterations);
}

void FullRepaint(benchmark::State& state, const char* termType) {
  Screen s(termType);
  uintmax_t before = s.Sent();
  for (auto _ : state) {
    s.term->RedrawAll();
    s.app->con.ClearScreen();
    PaintRecordScreen(*s.app, Region::kAll);
    PaintRecordValues(*s.app, Region::kAll);
    s.app->con.Flush();
  }
  state.counters["bytes_per_op"] =
      benchmark::Counter(double(s.Sent() - before), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(PgDn, xterm256, "xterm-256color");
BENCHMARK_CAPTURE(FullRepaint, xterm256, "xterm-256color");
BENCHMARK_CAPTURE(PgDn, xterm, "xterm");
BENCHMARK_CAPTURE(FullRepaint, xterm, "xterm");

}  // namespace
}  // namespace tav

BENCHMARK_MAIN();
