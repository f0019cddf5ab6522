#include "browser/list_view.h"

#include <algorithm>

#include "browser/record_form.h"
#include "browser/record_screen.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "startup/host_files.h"
#include "userfile/conversions.h"
#include "userfile/scan.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr int kFirstRow = 5;
// The list fills rows 5 to 23, between the headers on row 4 and the bottom frame line on row 24;
// one row more would overwrite the frame.
constexpr int kMaxRows = 19;
constexpr int kPages = 4;

std::string FitText(const std::string& raw, size_t width) {
  return FitWidth(TextForDisplay(raw), width);
}

// Neighbouring columns of a page leave one blank cell between them (3 + 28 = 31, the next starts
// at 32), which PaintListPage clears. `text` may return any length, as PaintListRow fits it to
// `width`.
struct Column {
  int col;
  int width;
  std::string (*text)(const ListRow&);
};

struct Header {
  int col;
  const char* text;
};

struct Page {
  std::vector<Column> columns;
  std::vector<Header> headers;
};

// Pages count from 1; a number outside 1-4 gives the nearest page. The table is built on the first
// call and shared by later ones.
const Page& PageOf(int page) {
  static const Page kPageTable[kPages] = {
      {{{3, 28, [](const ListRow& r) { return r.name; }},
        {32, 28, [](const ListRow& r) { return r.city; }},
        {61, 9, [](const ListRow& r) { return r.className; }},
        {71, 8, [](const ListRow& r) { return RightNumber(r.calls, 8); }}},
       {{3, "Name"}, {32, "City"}, {61, "Access"}, {71, "# Calls"}}},
      {{{3, 27, [](const ListRow& r) { return r.name; }},
        {31, 21, [](const ListRow& r) { return r.alias; }},
        {53, 8, [](const ListRow& r) { return r.firstCall; }},
        {62, 8, [](const ListRow& r) { return r.lastCall; }},
        {71, 8, [](const ListRow& r) { return r.birthDate; }}},
       {{3, "Name"}, {31, "Alias"}, {53, "FCall"}, {62, "LCall"}, {71, "DOB"}}},
      {{{3, 16, [](const ListRow& r) { return r.name; }},
        {20, 15, [](const ListRow& r) { return r.phone; }},
        {36, 12, [](const ListRow& r) { return r.msgArea; }},
        {49, 12, [](const ListRow& r) { return r.filArea; }},
        {62, 8, [](const ListRow& r) { return RightNumber(r.upKb, 8); }},
        {71, 8, [](const ListRow& r) { return RightNumber(r.dnKb, 8); }}},
       {{3, "Name"},
        {20, "Phone"},
        {36, "Message Area"},
        {49, "File Area"},
        {62, "UpLoadKb"},
        {71, "DnLoadKb"}}},
      {{{3, 16, [](const ListRow& r) { return r.name; }},
        {20, 7, [](const ListRow& r) { return r.protocol; }},
        {28, 7, [](const ListRow& r) { return r.archiver; }},
        {36, 6, [](const ListRow& r) { return Hundredths(r.credit); }},
        {43, 6, [](const ListRow& r) { return Hundredths(r.debit); }},
        {50, 29, [](const ListRow& r) { return r.expiration; }}},
       {{3, "Name"},
        {20, "FTran"},
        {28, "FComp"},
        {36, "MtxCrd"},
        {43, "MtxDbt"},
        {50, "Expiration"}}},
  };
  return kPageTable[std::clamp(page, 1, kPages) - 1];
}

ListColors ColorsOf(const ColorScheme& c) {
  return {c.listFg, c.listBg, c.listHiFg, c.listHiBg, c.listGapBg};
}
ListColors ColorsOf(const App& app) { return ColorsOf(app.colors); }

// A blank is written for the other status values too, so a marker left by the record shown there
// before disappears when the list scrolls.
void PaintMarker(App& app, const ListRow& row, int screenRow) {
  const int16_t st = row.status;
  app.con.SetColors(app.colors.textFg, ColorsOf(app).gapBg);
  app.con.PrintAt(screenRow, 2, (st == 1 || st == 2) ? "■"_cp : std::string(" "));
}

void PaintIndicator(App& app, int page, const ListColors& c) {
  for (int p = 1; p <= kPages; ++p) {
    app.con.SetColors(p == page ? app.colors.brightWhite : 0, c.hiBg);
    // The digits land in columns 73-76, the four blanks of the gap PatchFrame opens at column 72.
    app.con.PrintAt(24, 72 + p, std::string(1, char('0' + p)));
  }
}

// The frame pieces the view covers become plain sides, and the bottom line
// opens a gap for the page indicator.
void PatchFrame(App& app, const ListColors& c) {
  // Has to run before the rows are painted: the side pieces also blank columns 2, 3 and 78, where
  // the marker, the first letter of the name and the end of the last column belong.
  Console& con = app.con;
  con.SetColors(app.colors.textFg, c.gapBg);
  for (int row : {12, 17}) {
    con.PrintAt(row, 1, "│  "_cp);
    con.PrintAt(row, 78, "  │"_cp);
  }
  con.PrintAt(21, 1, "│  "_cp);
  con.PrintAt(24, 59, "─"_cp);
  con.PrintAt(24, 72, "┤    ├"_cp);
}

void ShowPosition(App& app, int32_t cur) {
  const int bg = app.colors.valueBg;
  app.con.SetColors(app.colors.brightWhite, bg);
  const int64_t shown = int64_t(cur) + 1;
  // In the record number's columns of the title: from a count of 100,000
  // those are 61-67; below it, 63-67.
  const TitleNumberPlace at = TitleNumberPlaceOf(app);
  if (at.width > 6)
    app.con.PrintAt(2, at.col, RightNumber(shown, at.width));
  else if (shown <= 99999)
    app.con.PrintAt(2, 63, RightNumber(shown, 5));
  else
    app.con.PrintAt(2, 62, RightNumber(shown, 6));  // a sixth digit takes the blank before
}

}  // namespace

ListColors ListColorsFor(int scheme) {
  return ColorsOf(SchemeColors(scheme));
}

// Texts are cut to the widest column that shows them, so one row serves all four pages: the name
// keeps 28 characters for page 1 and PaintListRow cuts it to 27 or 16 for the others.
ListRow MakeListRow(const App& app, const UserRecord& rec) {
  const int fmt = app.cfg.dateFormat;
  auto className = [&app](uint16_t level) { return ClassName(app.tables, level); };
  ListRow r;
  r.name = FitText(rec.Name(), 28);
  r.city = FitText(rec.City(), 28);
  r.className = FitWidth(className(rec.Priv()), 9);
  r.calls = rec.CallTot();
  r.alias = FitText(rec.Alias(), 21);
  r.firstCall = StampToText(rec.FCall(), fmt).substr(0, 8);
  r.lastCall = StampToText(rec.LCall(), fmt).substr(0, 8);
  r.birthDate = FitWidth(DobToText(rec, fmt), 8);
  r.phone = FitText(rec.Phone(), 15);
  r.msgArea = FitText(rec.MsgArea(), 12);
  r.filArea = FitText(rec.FilArea(), 12);
  r.upKb = rec.UpKb();
  r.dnKb = rec.DnKb();
  r.protocol = FitWidth(app.tables.protocolNames[rec.FilTran()], 7);
  r.archiver = FitWidth(app.tables.archiverNames[rec.FilComp()], 7);
  r.credit = rec.MtxCrd();
  r.debit = rec.MtxDbt();
  r.expiration = FitWidth(ExpirySummary(rec, fmt, className), 29);
  r.status = rec.Status();
  return r;
}

int32_t FillListWindow(App& app, ListWindow& w, ListFill mode, int32_t requested) {
  const UserStore& s = app.store;
  const int32_t highest = s.highestRecord;
  if (highest < 0) {
    w = ListWindow{};
    return w.top;
  }
  switch (mode) {
    case ListFill::kScrollUp: {
      if (w.bottom >= highest || w.rows.empty()) break;
      RecordScan scan(s, ScanOptions{1});
      ListRow row = MakeListRow(app, scan.Read(w.bottom + 1));
      w.rows.erase(w.rows.begin());
      w.rows.push_back(std::move(row));
      ++w.top;
      ++w.bottom;
      break;
    }
    case ListFill::kScrollDown: {
      if (w.top <= 0 || w.rows.empty()) break;
      RecordScan scan(s, ScanOptions{1});
      ListRow row = MakeListRow(app, scan.Read(w.top - 1));
      w.rows.pop_back();
      w.rows.insert(w.rows.begin(), std::move(row));
      --w.top;
      --w.bottom;
      break;
    }
    case ListFill::kRefill:
    default: {
      const int32_t req = std::clamp(requested, 0, highest);
      int32_t top = req, bottom = 0;
      if (highest < kMaxRows - 1) {
        top = 0;
        bottom = highest;
      } else if (int64_t(top) + (kMaxRows - 1) > highest) {
        bottom = req;
        top = std::max(0, bottom - (kMaxRows - 1));
        if (top == 0) bottom = kMaxRows - 1;
      } else {
        bottom = top + (kMaxRows - 1);
      }
      // One open of the user file for the whole refill.
      RecordScan scan(s, ScanOptions{kMaxRows});
      std::vector<ListRow> rows;
      rows.reserve(size_t(bottom - top + 1));
      for (int32_t n = top; n <= bottom; ++n) rows.push_back(MakeListRow(app, scan.Read(n)));
      w.top = top;
      w.bottom = bottom;
      w.rows = std::move(rows);
      break;
    }
  }
  return w.top;
}

void PaintListRow(App& app, const ListWindow& w, int page, int screenRow, int fg, int bg) {
  const int k = screenRow - kFirstRow;
  if (k < 0 || k >= int(w.rows.size())) return;
  const ListRow& row = w.rows[size_t(k)];
  PaintMarker(app, row, screenRow);
  // Set after PaintMarker, which leaves its own colours behind.
  app.con.SetColors(fg, bg);
  for (const Column& col : PageOf(page).columns)
    app.con.PrintAt(screenRow, col.col, FitWidth(col.text(row), size_t(col.width)));
}

int PaintListPage(App& app, const ListWindow& w, int page, int32_t cur, const ListColors& c) {
  Console& con = app.con;
  const Page& p = PageOf(page);
  con.SetColors(c.fg, c.gapBg);
  con.PrintAt(4, 2, std::string(78, ' '));
  for (const Header& h : p.headers) con.PrintAt(4, h.col, h.text);
  for (int k = 0; k < int(w.rows.size()); ++k) {
    const int screenRow = kFirstRow + k;
    const bool hi = w.top + k == cur;
    PaintListRow(app, w, page, screenRow, hi ? c.hiFg : c.fg, hi ? c.hiBg : c.bg);
    con.SetColors(c.fg, c.gapBg);
    // Columns differ from page to page, so the blanks between them must be cleared: the 28th
    // letter of a name on page 1 stands in column 30, a gap on page 2.
    for (const Column& col : p.columns) con.PrintAt(screenRow, col.col + col.width, " ");
  }
  PaintIndicator(app, page, c);
  return kFirstRow + int(cur - w.top);
}

void UserListView(App& app) {
  UserStore& s = app.store;
  WriteIfModified(s);
  const TitleNumberPlace before = TitleNumberPlaceOf(app);
  RefreshCount(s);  // the list shows the file as it is now
  // A count that crossed 100,000 moves the title's number: the title row
  // follows it before the list writes its position there.
  if (TitleNumberPlaceOf(app).col != before.col) {
    PaintTitleRecordLabel(app);
    const FormField& count = FormFieldOf(FieldFormat::kRecordCount);
    Put(app, count.row, count.col, ValueText(app, count), app.colors.*count.fg,
        app.colors.*count.bg);
  }
  if (s.highestRecord < 0) return;
  const int32_t highest = s.highestRecord;
  int page = 1;
  int32_t cur = std::clamp(s.currentRecord, 0, highest);
  ListWindow w;
  FillListWindow(app, w, ListFill::kRefill, cur);
  const ListColors c = ColorsOf(app);
  PatchFrame(app, c);
  PaintListPage(app, w, page, cur, c);

  auto rowOf = [&](int32_t n) { return kFirstRow + int(n - w.top); };
  auto paintRow = [&](int32_t n, bool hi) {
    PaintListRow(app, w, page, rowOf(n), hi ? c.hiFg : c.fg, hi ? c.hiBg : c.bg);
  };
  auto paintAll = [&] {
    for (int32_t n = w.top; n <= w.bottom; ++n) paintRow(n, n == cur);
  };
  auto setPage = [&](int p) {
    page = p;
    PaintListPage(app, w, page, cur, c);
  };
  auto leave = [&](bool chosen) {
    if (chosen) s.currentRecord = cur;
    ReadRecord(s, s.currentRecord);
    PaintRecordScreen(app, Region::kAll);
    PaintRecordValues(app, Region::kAll);
    if (s.restoreMode) {
      app.browser.legendGreyed = false;
      ShowRestoreModeBanner(app);
    }
  };

  for (;;) {
    const std::string k = GetKey(app);
    if (k.empty()) continue;
    if (k.size() == 1) {
      const char ch = k[0];
      if (ch == 13) return leave(true);
      if (ch == key::kEsc) return leave(false);
      if (ch == 9) setPage(page % kPages + 1);
      if (ch >= '1' && ch <= '4') setPage(ch - '0');
      continue;
    }
    if (!key::IsExt(k)) continue;
    switch (key::ScanOf(k)) {
      case key::kRight: setPage(page % kPages + 1); continue;
      case key::kShiftTab:
      case key::kLeft: setPage((page + kPages - 2) % kPages + 1); continue;
      case key::kUp:
        paintRow(cur, false);
        if (cur == w.top) {
          if (cur > 0) {
            FillListWindow(app, w, ListFill::kScrollDown);
            --cur;
            paintAll();
          }
        } else {
          --cur;
        }
        paintRow(cur, true);
        break;
      case key::kDown:
        paintRow(cur, false);
        if (cur == w.bottom) {
          if (cur < highest) {
            ++cur;
            FillListWindow(app, w, ListFill::kScrollUp);
            paintAll();
          }
        } else {
          ++cur;
        }
        paintRow(cur, true);
        break;
      case key::kPgUp:
        if (cur > 0) {
          cur = std::max(0, cur - (kMaxRows - 1));
          FillListWindow(app, w, ListFill::kRefill, cur);
          cur = w.top;
          paintAll();
        }
        break;
      case key::kPgDn:
        if (cur < highest) {
          if (cur != w.bottom) {
            paintRow(cur, false);
            cur = w.bottom;
            paintRow(cur, true);
          } else {
            cur = int64_t(w.bottom) + w.Rows() - 1 > highest ? highest : w.bottom;
            FillListWindow(app, w, ListFill::kRefill, cur);
            cur = w.bottom;
            paintAll();
          }
        }
        break;
      case key::kHome:
        if (cur != 0) {
          cur = 0;
          FillListWindow(app, w, ListFill::kRefill, 0);
          cur = w.top;
          paintAll();
        }
        break;
      case key::kEnd:
        if (cur != highest) {
          cur = highest;
          FillListWindow(app, w, ListFill::kRefill, cur);
          cur = w.bottom;
          paintAll();
        }
        break;
      default: continue;  // other keys are ignored
    }
    ShowPosition(app, cur);
  }
}

}  // namespace tav
