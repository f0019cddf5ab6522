#include <string>
#include <string_view>

#include "browser/record_form.h"
#include "browser/record_screen.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/input.h"
#include "screen/number_input.h"
#include "userfile/conversions.h"

namespace tav {
namespace {

// A region paints one contiguous sequence of the value runs, so each region
// code is just its first and last run.
struct RunSpan {
  ValueRun first, last;
};

RunSpan SpanOf(Region region) {
  using enum ValueRun;
  switch (int(region)) {
    case 1:
    case 2: return {kHeadToStatus, kRows9To11};
    case 3:
    case 5: return {kRows6To9, kRows9To11};
    case 4: return {kRows6To9, kRows6To9};
    case 6: return {kRows6To9, kFlags};
    case 10: return {kRows6To9, kStatsMid};
    case 11: return {kStatsMid, kStatsTail};
    case 12: return {kRow5, kBottom};
    default: return {kHeadToStatus, kFlags};
  }
}

// The chooser of the date-format and colour dialogs: a shadowed box of 12
// by 5 at (6, 49). What it covered comes back in the date repaint.
constexpr BoxArea kChooser{6, 49, 12, 5};

void PutValue(App& app, const FormField& f, int row, int col, std::string_view text) {
  Put(app, row, col, text, app.colors.*f.fg, app.colors.*f.bg);
}

void PaintDescription(App& app, const FormField& f) {
  if (app.store.restoreMode) {
    ShowRestoreModeBanner(app);
    return;
  }
  for (int i = 0; i < f.lines; ++i)
    PutValue(app, f, f.row + i, f.col, app.store.descLines[size_t(i)]);
}

// A value at its place, padded to its width.
void PaintValue(App& app, const FormField& f) {
  switch (f.format) {
    case FieldFormat::kStatus: PaintStatusMarker(app); return;
    case FieldFormat::kDescription: PaintDescription(app, f); return;
    case FieldFormat::kRecordNumber: {
      PaintTitleRecordLabel(app);
      const TitleNumberPlace at = TitleNumberPlaceOf(app);
      PutValue(app, f, f.row, at.col, ValueText(app, f));
      return;
    }
    default: PutValue(app, f, f.row, f.col, PadRight(ValueText(app, f), size_t(f.width)));
  }
}

// The part of a one-line value inside an area. The painters of their own
// (status, description) paint whole when the area touches them.
void PaintValueIn(App& app, const FormField& f, const BoxArea& area) {
  bool touched = false;
  for (int r = f.row; r < f.row + f.lines; ++r)
    for (int c = f.col; c < f.col + f.width; ++c) touched = touched || area.Covers(r, c);
  if (!touched) return;
  if (f.format == FieldFormat::kStatus || f.format == FieldFormat::kDescription) {
    PaintValue(app, f);
    return;
  }
  const std::string text = PadRight(ValueText(app, f), size_t(f.width));
  for (int c = f.col; c < f.col + f.width; ++c) {
    if (!area.Covers(f.row, c)) continue;
    int to = c;
    while (to + 1 < f.col + f.width && area.Covers(f.row, to + 1)) ++to;
    PutValue(app, f, f.row, c, text.substr(size_t(c - f.col), size_t(to - c + 1)));
    c = to;
  }
}

}  // namespace

void PaintStatusMarker(App& app) {
  const FormField& f = FormFieldOf(FieldFormat::kStatus);
  const ColorScheme& c = app.colors;
  if (app.store.rec.Status() == 4)
    SetEditingColors(app);
  else
    app.con.SetColors(c.lightRed, c.screenBg);
  app.con.PrintAt(f.row, f.col, ValueText(app, f));
}

void PaintRecordValues(App& app, Region region) {
  const RunSpan s = SpanOf(region);
  for (const FormField& f : RecordForm())
    if (f.run >= s.first && f.run <= s.last) PaintValue(app, f);
}

void PaintExpirySummary(App& app) { PaintValue(app, FormFieldOf(FieldFormat::kExpiry)); }

void RepaintUnderBoxes(App& app) {
  PaintRecordScreen(app, Region::kUnderBoxes);
  PaintRecordValues(app, Region::kUnderBoxes);
}

// From the bottom of the form up: the values a date format shapes whole,
// the others where the chooser covered them.
void RepaintDateFields(App& app) {
  RepaintStaticCells(app, kChooser);
  const std::span<const FormField> form = RecordForm();
  for (auto f = form.rbegin(); f != form.rend(); ++f) {
    if (f->onDateFormat)
      PaintValue(app, *f);
    else
      PaintValueIn(app, *f, kChooser);
  }
}

void ToggleKeyByAltKey(App& app, int scan) {
  const int pos = AltKeyPosition(scan);
  if (pos == 0) return;
  constexpr char kKeyOff = char(0xF9);  // "∙"
  std::string keys = KeysToText(app.store.rec.Keys());
  keys[size_t(pos - 1)] = keys[size_t(pos - 1)] == kKeyOff ? KeyLabel(pos) : kKeyOff;
  app.store.rec.SetKeys(TextToKeys(keys));
  app.store.recordModified = true;
  app.browser.keysText = keys;
  PaintValue(app, FormFieldOf(FieldFormat::kKeys));
}

bool EditByte(App& app, uint8_t& value, int row, int col) {
  app.con.SetColors(app.colors.brightWhite, app.colors.barBg);
  uint16_t v = value;
  EditWord(app, v, row, col, 'N', 3);
  bool stored = false;
  if (v <= 255) {
    value = uint8_t(v);
    app.store.recordModified = true;
    stored = true;
  }
  std::string shown = std::to_string(value);
  shown.resize(3, ' ');
  SetValueColors(app);
  app.con.PrintAt(row, col, shown);
  return stored;
}

}  // namespace tav
