#include "browser/sort_dialog.h"

#include <string>
#include <string_view>

#include "maintenance/progress.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/boxes.h"
#include "screen/colors.h"
#include "screen/draw_util.h"
#include "screen/frames.h"
#include "screen/input.h"
#include "browser/menu.h"
#include "browser/record_screen.h"
#include "userfile/sort_keys.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

// The box holds one entry per key between its frame lines.
constexpr int kTop = 6, kLeft = 63, kWidth = 15, kHeight = kSortKeyCount + 2;
// The menu bar's items that the Global pull-down leaves drawn: Quit, where
// the bar opens, normal; Global highlighted.
constexpr int kQuitColumn = 67, kGlobalColumn = 53;

// The help lines are black on the box background; where that background is
// black itself (Mono) they take the frame colour, or they would not show.
int HelpLineFg(const App& app) { return app.colors.boxBg == 0 ? app.colors.boxFg : 0; }

void PaintEntry(App& app, int n, bool highlighted, int secondary) {
  const ColorScheme& c = app.colors;
  const int row = kTop + 1 + n;
  const bool marked = n > 0 && n == secondary;
  const std::string_view label = kSortKeys[n].label;
  Put(app, row, kLeft, "│ "_cp, c.boxFg, c.boxBg);
  if (highlighted) SetEditingColors(app);
  app.con.Print(marked ? ">" : " ");
  if (highlighted)
    app.con.Print(label);
  else
    PaintHotText(app, row, kLeft + 3, label, kSortKeys[n].hot, c.boxFg, c.lightCyan);
  app.con.Print(marked ? "<" : " ");
  Put(app, row, kLeft + 13, " │"_cp, c.boxFg, c.boxBg);
  Put(app, row, kLeft + kWidth, "█"_cp, c.grey, c.screenBg);
}

void PaintDialog(App& app, int highlight, int secondary) {
  const ColorScheme& c = app.colors;
  BoxTop(app, kTop, kLeft, kWidth);
  for (int n = 0; n < kSortKeyCount; ++n) PaintEntry(app, n, n == highlight, secondary);
  BoxBottom(app, kTop + kHeight - 1, kLeft, kWidth);
  BoxShadow(app, kTop, kLeft, kWidth, kHeight);
  Put(app, 22, 3, "The >< characters indicates the secondary field to sort", HelpLineFg(app),
      c.boxBg);
  Put(app, 23, 3, "on.  To toggle, highlight your choice and press space. ", HelpLineFg(app),
      c.boxBg);
}

// The dialog's loop: the chosen primary key, or -1 for Esc. The secondary
// key is kept in the store as it is toggled, Esc or not.
int ChooseKeys(App& app) {
  int& secondary = app.store.sortSecondary;
  int highlight = 0;
  PaintDialog(app, highlight, secondary);
  for (;;) {
    const std::string k = GetKey(app);
    if (k.empty()) continue;
    if (key::IsExt(k)) {
      const int scan = key::ScanOf(k);
      if (scan != key::kUp && scan != key::kDown) continue;
      PaintEntry(app, highlight, false, secondary);
      highlight = (highlight + (scan == key::kUp ? kSortKeyCount - 1 : 1)) % kSortKeyCount;
      PaintEntry(app, highlight, true, secondary);
      continue;
    }
    if (key::IsEsc(k)) return -1;
    if (k == kEnter) return highlight;
    if (k == " ") {
      const int was = secondary;
      secondary = (highlight == secondary && secondary > 0) ? 0 : highlight;
      if (was > 0) PaintEntry(app, was, was == highlight, secondary);
      PaintEntry(app, highlight, true, secondary);
      continue;
    }
    if (const int n = SortKeyOfLetter(KeyChar(k)); n >= 0) return n;
  }
}

// The sort's status box turns a spinner in its text's last blanks while
// the file is read, so a long sort is seen to be at work; a few turns a
// second, the time looked at every few thousand records.
class Spinner : public maint::Progress {
 public:
  explicit Spinner(App& app) : app_(app), last_(app.clock.MonotonicMs()) {}
  void RecordStep(maint::Phase, uint32_t index) override {
    if (index % 4096 != 0) return;
    const int64_t now = app_.clock.MonotonicMs();
    if (now - last_ < kTurnMs) return;
    last_ = now;
    static constexpr char kTurns[] = {'|', '/', '-', '\\'};
    app_.con.SetColors(app_.colors.stripFg, app_.colors.stripBg);
    app_.con.PrintAt(kRow, kColumn, std::string_view(&kTurns[turn_++ % 4], 1));
    app_.con.Flush();
  }

 private:
  static constexpr int kRow = 14, kColumn = 52, kTurnMs = 125;
  App& app_;
  int64_t last_;
  unsigned turn_ = 0;
};

}  // namespace

CommandResult SortDialog(App& app, SortStart from, uint64_t keyLimit) {
  UserStore& s = app.store;
  // The record is read again when the dialog closes.
  WriteIfModified(s);
  const int chosen = ChooseKeys(app);
  if (chosen >= 0) {
    // The order is built on the file as it is now (a replaced one is
    // followed first): reading the record afterwards switches the view off
    // again when another file stood under the name meanwhile.
    RefreshCount(s);
    s.sortPrimary = chosen;
    if (chosen > 0) {
      PromptBox(app, PromptCode::kSorting);
      app.con.Flush();  // the status box shows while the file is read
      Spinner progress(app);
      const maint::SortResult r =
          maint::BuildSortOrder(maint::SortRequestFor(s, app.cfg, keyLimit), progress);
      maint::InstallSortOrder(s, r);
      if (r.refused == maint::Refusal::kTooManyKeys) ShowMessage(app, kSortRefusedText, 1, 3);
      s.currentRecord = 0;
    } else {
      s.sortOrder.clear();  // file order; the position number stays
    }
  }
  ReadRecord(s, s.currentRecord);
  // The box covered rows 6-23 from the frame's lines to the legend, so the
  // record screen is painted whole; under the menus that paints over the
  // menu bar, which is then drawn again as the operator left it.
  PaintRecordScreen(app, Region::kAll);
  PaintRecordValues(app, Region::kAll);
  if (from == SortStart::kGlobalMenu) {
    DrawMenu(app, MenuPanel::kBar);
    PaintMenuBarItem(app, kQuitColumn, app.colors.screenBg);
    PaintMenuBarItem(app, kGlobalColumn, app.colors.barBg);
  }
  return CommandResult::Ran();
}

}  // namespace tav
