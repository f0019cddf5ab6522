#include "browser/search.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "browser/record_screen.h"
#include "platform/keyboard.h"
#include "platform/le.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/edit_field.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "userfile/scan.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr int kMenuRow = 18;
constexpr int kTextRow = 20, kTextCol = 21, kTextWidth = 36;
// A scan looks for a key once per this many records: often enough to stop
// at once, rare enough to cost nothing.
constexpr int64_t kCheckEvery = 1000;
// The record counter is drawn at most this often (and at the end): drawing
// it reaches the terminal, which costs far more than reading the records.
constexpr int64_t kCounterEveryMs = 100;

struct ItemText {
  int col;
  const char* lead;  // drawn in the rest colour before the hot part
  const char* hot;
  const char* tail;
  char key;
  int field;
};

constexpr ItemText kItems[kSearchItemCount] = {
    {4, "", "  C", "ity  ", 'C', kSearchCity},
    {12, "", "  D", "esc  ", 'D', kSearchDesc},
    {20, "", "  N", "ame  ", 'N', kSearchName},
    {28, "  Ne", "X", "t  ", 'X', kSearchNone},
    {36, "", "  P", "hone  ", 'P', kSearchPhone},
    {45, "  Pass", "W", "ord   ", 'W', kSearchPassword},
};

bool NextUsable(const App& app) { return app.browser.searchField != kSearchNone; }

// The colour of ordinary menu text: yellow, 7 in Mono (the text colour).
int MenuTextFg(const App& app) { return app.colors.textFg; }

void ShowSearchText(App& app) {
  app.con.SetColors(app.colors.brightWhite, app.colors.barBg);
  app.con.PrintAt(kTextRow, kTextCol, PadRight(app.browser.searchText, kTextWidth));
}

void PaintMenu(App& app, int highlighted) {
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  con.SetColors(c.yellow, c.screenBg);
  con.PrintAt(17, 25, "Search Menu:");
  con.SetColors(MenuTextFg(app), c.screenBg);
  con.PrintAt(kMenuRow, 3, " ");
  for (int i = 0; i < kSearchItemCount; ++i) PaintSearchItem(app, i, i == highlighted);
  con.SetColors(MenuTextFg(app), c.screenBg);
  con.PrintAt(19, 3, std::string(57 - 3 + 1, ' '));
  con.PrintAt(kTextRow, 3, " Search string:   ");
  ShowSearchText(app);
  con.SetColors(c.blue, c.screenBg);
  con.PrintAt(kTextRow, 57, " ");
}

void ShowCounter(App& app, int64_t number) {
  const ColorScheme& c = app.colors;
  app.con.SetColors(c.brightWhite, c.stripBg);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%6lld", static_cast<long long>(number));
  app.con.PrintAt(14, 45, buf);
}

int Step(const App& app, int item, int dir) {
  do {
    item = (item + dir + kSearchItemCount) % kSearchItemCount;
  } while (item == kItemNext && !NextUsable(app));
  return item;
}

// Scans from `position` and turns the outcome into the dialog's result.
int32_t RunScan(App& app, int32_t currentRecord, int32_t position) {
  UserStore& s = app.store;
  PromptBox(app, PromptCode::kSearching);
  RefreshCount(s);  // the scan covers records the BBS added meanwhile
  currentRecord = std::min(currentRecord, std::max(s.highestRecord, 0));
  const ScanResult r = ScanForMatch(app, app.browser.searchField, app.browser.searchText, position);
  if (r.outcome == ScanResult::kFound) return r.record;
  ReadRecord(s, currentRecord);
  if (r.outcome == ScanResult::kStopped) return currentRecord;
  app.browser.searchField = kSearchNone;
  const ColorScheme& c = app.colors;
  app.con.SetColors(c.stripFg, c.stripBg);
  app.con.PrintAt(14, 31, "   No Matches Found!   ");
  if (app.cfg.soundOn()) app.con.Bell();
  WaitKey(app, 3);
  return currentRecord;
}

// Runs one menu item; nothing when the menu keys resume.
std::optional<int32_t> RunItem(App& app, int item, int32_t currentRecord, int32_t start) {
  if (item == kItemNext) {
    if (!NextUsable(app)) return std::nullopt;
    return RunScan(app, currentRecord, start + 1);
  }
  std::string text = app.browser.searchText;
  int width = kTextWidth;
  std::string exitKey;
  app.con.SetColors(app.colors.brightWhite, app.colors.barBg);
  EditField(app, text, kTextRow, kTextCol, 'a', width, char(0xB0) /* ░ */, exitKey);
  if (key::IsEsc(exitKey)) {
    ShowSearchText(app);
    return std::nullopt;
  }
  if (text.size() > size_t(kTextWidth)) text.resize(kTextWidth);
  app.browser.searchText = text;
  app.browser.searchField = kItems[item].field;
  ShowSearchText(app);
  if (app.browser.searchText.empty()) {
    app.browser.searchField = kSearchNone;
    return std::nullopt;
  }
  return RunScan(app, currentRecord, 0);
}

}  // namespace

void PaintSearchItem(App& app, int item, bool highlighted) {
  if (item < 0 || item >= kSearchItemCount) return;
  Console& con = app.con;
  const ColorScheme& c = app.colors;
  const ItemText& t = kItems[item];
  con.GotoXY(kMenuRow, t.col);
  if (item == kItemNext && !highlighted && !NextUsable(app)) {
    con.SetColors(c.white, c.screenBg);
    con.Print("  NeXt    ");
    return;
  }
  int bg = c.screenBg, hotFg = c.lightCyan, restFg = MenuTextFg(app);
  if (highlighted) {
    bg = c.helpFg;
    hotFg = c.barHotFg;
    restFg = c.whiteBarFg;
  }
  con.SetColors(restFg, bg);
  con.Print(t.lead);
  con.SetFg(hotFg);
  con.Print(t.hot);
  con.SetFg(restFg);
  con.Print(t.tail);
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;

uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The high bit of every byte of v that is zero (and perhaps of bytes above
// one that is: good enough to pick candidates, which are checked in full).
uint64_t ZeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighBits; }

// Sixteen bytes tested at once, in the compiler's vector extension (SSE2 on
// x86-64, NEON on ARM): a description is up to 165 bytes long.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// Bit k set for each byte k of v that is not zero (each is 0 or 0xFF).
unsigned Mask16(Bytes16 v) {
#if defined(__SSE2__)
  return unsigned(_mm_movemask_epi8(__m128i(v)));
#else
  unsigned mask = 0;
  for (int k = 0; k < 16; ++k) mask |= unsigned(v[k] != 0) << k;
  return mask;
#endif
}

// Tests one byte of the field against one (upper-cased) pattern byte the way
// the eight-byte test below does: letters in either case, all else exactly.
struct ByteTest {
  ByteTest() = default;
  explicit ByteTest(char upper) {
    const bool letter = upper >= 'A' && upper <= 'Z';
    fold = letter ? 0x20 : 0;
    want = uint8_t(uint8_t(upper) | fold);
  }
  // The high bit of each of the eight bytes at p that passes.
  uint64_t Eight(const char* p) const {
    return ZeroBytes((Load8(p) | fold * kOnes) ^ want * kOnes);
  }
  // 0xFF in each of the sixteen bytes at p that passes, 0 in the others.
  Bytes16 Sixteen(const char* p) const {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return Bytes16((v | fold) == want);
  }
  uint8_t fold = 0, want = 0;
};

bool MatchesAt(const char* at, std::string_view upperPattern) {
  for (size_t j = 0; j < upperPattern.size(); ++j)
    if (UpperChar(at[j]) != upperPattern[j]) return false;
  return true;
}

// ContainsUpper for one pattern over many fields: the pattern's tests are
// made once. Compared in place (a scan tests every record, so nothing is
// copied). Sixteen places at a time (or eight in a short field) are tested
// on the pattern's first, middle and last bytes; only a place that passes
// all three is compared in full. Two bytes would let through about one
// place in a hundred of ordinary text, each a branch the processor guesses
// wrong; the third makes that rare.
class UpperFinder {
 public:
  explicit UpperFinder(std::string_view upperPattern)
      : pattern_(upperPattern), middleAt_(upperPattern.size() / 2) {
    if (pattern_.empty()) return;
    first_ = ByteTest(pattern_.front());
    middle_ = ByteTest(pattern_[middleAt_]);
    last_ = ByteTest(pattern_.back());
  }

  bool In(std::string_view field) const {
    const size_t m = pattern_.size(), n = field.size();
    if (m == 0) return true;
    if (m > n) return false;
    const char* const f = field.data();
    const size_t stop = n - m;  // the last place a match can start
    if (stop >= 15) {
      for (size_t i = 0;; i += 16) {
        // The last round takes the last sixteen places, some of them again.
        if (i + 15 > stop) i = stop - 15;
        const Bytes16 pass = first_.Sixteen(f + i) & middle_.Sixteen(f + i + middleAt_) &
                             last_.Sixteen(f + i + m - 1);
        for (unsigned hits = Mask16(pass); hits; hits &= hits - 1)
          if (MatchesAt(f + i + size_t(std::countr_zero(hits)), pattern_)) return true;
        if (i == stop - 15) return false;
      }
    }
    size_t i = 0;
    if (std::endian::native == std::endian::little) {
      for (; i + 7 <= stop; i += 8) {
        for (uint64_t hits = first_.Eight(f + i) & middle_.Eight(f + i + middleAt_) &
                             last_.Eight(f + i + m - 1);
             hits; hits &= hits - 1)
          if (MatchesAt(f + i + size_t(std::countr_zero(hits)) / 8, pattern_)) return true;
      }
    }
    for (; i <= stop; ++i)
      if (MatchesAt(f + i, pattern_)) return true;
    return false;
  }

 private:
  std::string_view pattern_;
  size_t middleAt_;
  ByteTest first_, middle_, last_;
};

}  // namespace

bool ContainsUpper(std::string_view field, std::string_view upperPattern) {
  return UpperFinder(upperPattern).In(field);
}

namespace {

// RecordMatches on a 460-byte record image where it lies.
bool ImageMatches(const uint8_t* image, int field, const UpperFinder& find,
                  std::string_view description) {
  auto has = [&](int off, int width) {
    return find.In(std::string_view(reinterpret_cast<const char*>(image + off), size_t(width)));
  };
  switch (field) {
    case kSearchCity: return has(UserRecord::kCityOff, UserRecord::kCityWidth);
    case kSearchDesc: return !description.empty() && find.In(description);
    case kSearchName:
      return has(UserRecord::kNameOff, UserRecord::kNameWidth) ||
             has(UserRecord::kAliasOff, UserRecord::kAliasWidth);
    case kSearchPhone:
      return has(UserRecord::kPhoneOff, UserRecord::kPhoneWidth) ||
             has(UserRecord::kDataPhoneOff, UserRecord::kDataPhoneWidth);
    // The stored password takes part in the test only; nothing here shows it.
    case kSearchPassword: return has(UserRecord::kPasswordOff, UserRecord::kPasswordWidth);
    default: return false;
  }
}

}  // namespace

bool RecordMatches(const UserRecord& rec, int field, std::string_view upperPattern,
                   std::string_view description) {
  return ImageMatches(rec.bytes.data(), field, UpperFinder(upperPattern), description);
}

ScanResult ScanForMatch(App& app, int field, std::string_view text, int32_t from) {
  const UserStore& s = app.store;
  const std::string pattern = UpperKey(text);
  const UpperFinder find(pattern);
  ScanResult result;
  if (field == kSearchNone || from < 0 || from > s.highestRecord) return result;
  ScanOptions opt;
  opt.descriptions = field == kSearchDesc;
  RecordScan scan(s, opt);
  if (field == kSearchDesc) {
    // The text occurs in a description only where it occurs in the file's
    // bytes: a window of the file without it rules out every entry in it
    // at once, far faster than entry by entry.
    scan.TestEachWindow(
        [](const void* finder, std::string_view bytes) {
          return static_cast<const UpperFinder*>(finder)->In(bytes);
        },
        &find);
  }
  int64_t shownAt = 0;
  bool shown = false;
  int64_t pos = from;
  while (pos <= s.highestRecord) {
    // Before the first record and then once every kCheckEvery records.
    if (app.kb.KeyPending()) {
      scan.Close();
      GetKey(app, 0);  // the key only stops the scan
      result.outcome = ScanResult::kStopped;
      return result;
    }
    const int64_t now = app.clock.MonotonicMs();
    if (!shown || now - shownAt >= kCounterEveryMs) {
      shown = true;
      shownAt = now;
      ShowCounter(app, pos + 1);
      app.con.Flush();
    }
    const int64_t stop = std::min<int64_t>(s.highestRecord, pos + kCheckEvery - 1);
    for (; pos <= stop; ++pos) {
      // Tested where the scan holds it: nothing is copied per record.
      const uint8_t* image = scan.ReadImage(int32_t(pos));
      std::string_view desc;
      if (field == kSearchDesc) {
        const int64_t extOffset = int32_t(le::U32(image + UserRecord::kExtOffsetOff));
        if (scan.DescriptionFails(extOffset)) continue;
        desc = scan.DescriptionViewAt(extOffset);
      }
      if (ImageMatches(image, field, find, desc)) {
        result.outcome = ScanResult::kFound;
        result.record = int32_t(pos);
        return result;
      }
    }
  }
  // The counter ends on the last record scanned.
  ShowCounter(app, pos);
  return result;
}

int32_t SearchDialog(App& app, int32_t currentRecord) {
  UserStore& s = app.store;
  WriteIfModified(s);
  app.browser.legendGreyed = false;
  const int32_t start = NextUsable(app) ? currentRecord : 0;
  int highlighted = kItemName;
  PaintMenu(app, highlighted);
  auto highlight = [&](int item) {
    if (item == highlighted) return;
    PaintSearchItem(app, highlighted, false);
    highlighted = item;
    PaintSearchItem(app, highlighted, true);
  };
  for (;;) {
    const std::string k = GetKey(app);
    if (k.empty()) continue;
    int run = -1;
    if (key::IsExt(k)) {
      switch (key::ScanOf(k)) {
        case key::kHome: highlight(kItemCity); break;
        case key::kEnd: highlight(kItemPassword); break;
        case key::kLeft: highlight(Step(app, highlighted, -1)); break;
        case key::kRight: highlight(Step(app, highlighted, +1)); break;
        default: break;
      }
    } else if (k.size() == 1) {
      const char c = UpperChar(k[0]);
      if (c == key::kEsc) return currentRecord;
      if (c == 13) run = highlighted;
      for (int i = 0; i < kSearchItemCount; ++i) {
        if (c != kItems[i].key) continue;
        if (i == kItemNext && !NextUsable(app)) break;
        highlight(i);
        run = i;
      }
    }
    if (run < 0) continue;
    if (std::optional<int32_t> r = RunItem(app, run, currentRecord, start)) return *r;
  }
}

void SearchCommand(App& app) {
  UserStore& s = app.store;
  // Written before the position is taken: the write-back may find the user
  // at another position of a file another run replaced.
  if (WriteIfModified(s) == WriteBack::kFollowed) PaintRecordValues(app, Region::kAll);
  const int32_t result = SearchDialog(app, s.currentRecord);
  app.con.SetColors(app.colors.yellow, app.colors.screenBg);
  app.con.PrintAt(17, 25, "Description:");
  RepaintUnderBoxes(app);
  if (result != s.currentRecord && NextUsable(app)) {
    s.currentRecord = result;
    ReadRecord(s, s.currentRecord);
    PaintRecordValues(app, Region::kAll);  // draws the restore banner itself in restore mode
  } else if (s.restoreMode) {
    ShowRestoreModeBanner(app);
  } else {
    PaintDescriptionLines(app);
  }
}

}  // namespace tav
