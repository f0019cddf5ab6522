/*
 * Assembles an App on in-memory devices and a scratch directory, and offers ways to see what a
 * painter changed on the console. The constructor fills the tables, configuration and paths,
 * writes the user file, mirrors its state in app.store and applies the colours last. A test then
 * typically calls Fill, lets the code under test draw, and checks with RowUntouched, Utf8 or
 * ScreenImage.
 */
#include "support/screen_fixture.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/cp437.h"
#include "screen/colors.h"

namespace tav::test {

namespace {

std::string MakeTempDir() {
  namespace fs = std::filesystem;
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("tav-screen-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory returns false for a name already taken, so another random name is tried and
    // no existing directory is shared.
    if (fs::create_directory(p, ec)) return p.string();
  }
  throw std::runtime_error("cannot create a temporary directory");
}

}  // namespace

// Numbers count from 0 and names from 1: number 2 gives "User 3" with Priv 10 and 12 calls.
UserRecord ScreenFixture::MakeRecord(int32_t number) {
  UserRecord r;
  r.SetName("User " + std::to_string(number + 1));
  r.SetCity("Springfield");
  r.SetRecLen20(23);
  r.SetPriv(number == 0 ? 30 : 10);
  r.SetStatus(0);
  r.SetCallTot(uint16_t(10 + number));
  return r;
}

// app is declared after the devices it is given, so they exist before it and outlive it.
ScreenFixture::ScreenFixture(int scheme, int records)
    : dir(MakeTempDir()), app(con, kb, clock, out) {
  clock.now = LocalTime{2024, 6, 15, 12, 0, 0};

  app.tables.classTable = {{10, "Twit", 'T', 0x0001},
                           {30, "Normal", 'N', 0x0002},
                           {100, "Sysop", 'S', 0x0004}};
  app.tables.sysopLevel = 100;
  app.tables.protocolNames[0] = "Xmodem  ";
  app.tables.protocolNames[1] = "Zmodem  ";
  app.tables.protocolCount = 2;
  app.tables.languageNames[0] = "English";
  app.tables.languageNames[1] = "Deutsch";
  app.tables.archiverNames[0] = "None";
  app.tables.archiverNames[1] = "ZIP";
  app.tables.archiverCount = 2;

  app.cfg.dateFormat = 0;
  app.cfg.soundChar = 7;
  app.startup.cfgPath = cp437::FromUtf8(Path("TAV.CFG"));
  app.startup.helpPath = cp437::FromUtf8(Path("TAV.HLP"));

  app.store.base = cp437::FromUtf8(Path("USER"));
  app.store.userPath = app.store.base + ".BBS";
  {
    // Creates the file empty and closes it, because WriteUserRecord opens with in and out, which
    // fails on a missing file.
    std::ofstream f(Path("USER.BBS"), std::ios::binary | std::ios::trunc);
  }
  for (int32_t n = 0; n < records; ++n) WriteUserRecord(n, MakeRecord(n));
  app.store.recordLength = 460;
  // With no records this is -1, and app.store.rec keeps its initial state.
  app.store.highestRecord = records - 1;
  app.store.currentRecord = 0;
  if (records > 0) app.store.rec = MakeRecord(0);

  SetScheme(scheme);
}

ScreenFixture::~ScreenFixture() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void ScreenFixture::SetScheme(int scheme) {
  // The scheme reaches ApplyColorScheme only through app.cfg, so it has to be stored first.
  app.cfg.colorScheme = scheme;
  ApplyColorScheme(app);
}

void ScreenFixture::Fill(char marker, int fg, int bg) {
  // These colours are not put back afterwards; a painter that sets none of its own may draw in
  // them.
  con.SetColors(fg, bg);
  for (int r = 1; r <= Console::kRows; ++r) con.PrintAt(r, 1, std::string(Console::kCols, marker));
  con.GotoXY(1, 1);
}

bool ScreenFixture::RowUntouched(int row, char marker, int fg, int bg) const {
  for (int c = 1; c <= Console::kCols; ++c) {
    const Cell& cell = con.At(row, c);
    // Colours count as well, so the marker redrawn in another colour is a touch. The arguments
    // must match those given to Fill. The cast keeps a marker above 0x7F from comparing as
    // negative.
    if (cell.ch != uint8_t(marker) || cell.fg != fg || cell.bg != bg) return false;
  }
  return true;
}

std::string ScreenFixture::Utf8(int row, int col, int len) const {
  return cp437::ToUtf8(con.Text(row, col, len));
}

void ScreenFixture::WriteUserRecord(int32_t number, const UserRecord& rec) {
  // Opening with in as well as out keeps the existing records; out alone would truncate the file.
  // Record 2 starts at byte 920.
  std::fstream f(Path("USER.BBS"), std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(number) * UserRecord::kSize);
  f.write(reinterpret_cast<const char*>(rec.bytes.data()), UserRecord::kSize);
}

std::string ScreenImage(const Console& con) {
  std::string all;
  // Each cell adds three characters, so row 2 starts at offset 240. Colour 0 is 'a': an A in
  // colour 7 on 1 gives "Ahb".
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const std::string ch = con.Text(r, c, 1);
      all += ch;
      all += ch == " " ? ' ' : char('a' + con.Fg(r, c));  // a blank shows no foreground
      all += char('a' + con.Bg(r, c));
    }
  return all;
}

}  // namespace tav::test
