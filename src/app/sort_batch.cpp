#include "app/sort_batch.h"

#include <iostream>
#include <string>
#include <utility>

#include "app/main_entry.h"
#include "maintenance/log.h"
#include "maintenance/purge.h"
#include "maintenance/save_sorted.h"
#include "platform/cp437.h"
#include "platform/signals.h"

namespace tav {
namespace {


// The batch display of the sort and the save: the save's announcement and
// the refusals; the rest is said by RunSortBatch.
class BatchSortProgress : public maint::Progress {
 public:
  explicit BatchSortProgress(App& app) : app_(app) {}

  void Refused(maint::Refusal why, std::string_view detail) override {
    switch (why) {
      case maint::Refusal::kTooManyKeys:
        Alarm("  TAV(p) cannot sort your user base!  Aborting sort.");
        break;
      case maint::Refusal::kUserFileMissing:
        Alarm(std::string(detail) + " NOT Found!");
        break;
      // A change under the save is refused as a node on line would be: the
      // host was at work, so the save waits for a quieter moment.
      case maint::Refusal::kNodeActive:
      case maint::Refusal::kUserFileChanged:
        Alarm("Active File Found!  Sort/Save Later...");
        break;
      case maint::Refusal::kBusy:
        Alarm(maint::BusyText(detail));
        break;
      case maint::Refusal::kTerminated:
        Alarm("  Sort stopped by a signal; no file was changed.");
        break;
      default:  // the restore move's refusals never come from a sort
        break;
    }
  }

  // The user file is there and no node on line: the save is announced
  // (another tav at work is found only after this, when the lock is taken).
  bool ChecksPassed() override {
    app_.out.SetFg(app_.colors.lightRed);
    app_.out.Line("  Saving sorted " + app_.store.userPath + " file.");
    app_.out.Flush();
    return true;
  }

  void AppendNotCarried(std::string_view, int64_t, std::string_view text) override {
    std::cerr << cp437::ToUtf8(std::string(text)) << "\n";
  }

 private:
  void Alarm(const std::string& text) {
    app_.out.SetFg(app_.colors.lightRed);
    app_.out.Write(text + "\a\n");
    app_.out.SetFg(kPlainFg);
    app_.out.Flush();
  }
  App& app_;
};

int ExitCodeOf(maint::Refusal why) { return why == maint::Refusal::kTerminated ? 1 : 2; }

}  // namespace

int RunSortBatch(App& app, int primary, int secondary, uint64_t keyLimit) {
  // Termination signals only raise the request for the run; the
  // engines stop on it while stopping leaves every file as it was.
  sig::PrepareBatchRun();
  BatchConsole& out = app.out;
  UserStore& s = app.store;
  s.sortPrimary = primary;
  s.sortSecondary = secondary;
  BatchSortProgress progress(app);

  ShowBanner(out);
  out.SetFg(app.colors.lightMagenta);
  out.Line("  Sorting " + s.userPath + " file.");
  out.Flush();
  maint::SortResult order =
      maint::BuildSortOrder(maint::SortRequestFor(s, app.cfg, keyLimit), progress);
  // Over the key limit the file is not written at all: saving would only
  // rewrite it in the order it already has.
  if (order.refused) {
    s.sortPrimary = 0;
    return ExitCodeOf(*order.refused);
  }

  // A user file gone and a node on line are refused before the save is
  // announced (BatchSortProgress::ChecksPassed).
  maint::MaintenanceLog log(maint::ConfiguredLogPath(app.cfg), app.clock);
  maint::SaveSortedRequest request;
  request.base = s.base;
  request.systemPath = app.host.systemPath;
  request.order = std::move(order.order);
  request.log = &log;
  request.clock = &app.clock;
  maint::SaveSortedResult saved;
  try {
    saved = maint::SaveSorted(std::move(request), progress);
  } catch (const maint::LogFailure& f) {
    // Only a note of bytes not carried over is logged, after the replace.
    s.sortPrimary = 0;
    ShowEnd(out, f, app.colors.textFg, app.cfg.soundChar);
    return 1;
  }
  s.sortPrimary = 0;
  if (saved.refused) return ExitCodeOf(*saved.refused);
  // The save is complete, whatever signal arrived while the file was
  // being replaced; a termination held over the replace still ends the
  // run with 1, so a script sees that it was asked to stop.
  out.SetFg(app.colors.textFg);
  out.Line("  Finished!");
  out.SetFg(kPlainFg);
  out.Flush();
  return TerminationRequested() ? 1 : 0;
}

}  // namespace tav
