#include "app/purge_batch.h"

#include <deque>
#include <iostream>
#include <string>

#include "app/main_entry.h"
#include "maintenance/log.h"
#include "maintenance/purge.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/signals.h"

namespace tav {
namespace {

constexpr int kWindowLines = 12;
constexpr int kBannerLines = 6;  // ShowBanner: empty line, title, three credits, empty line
constexpr int kLineWidth = 79;   // a list line is blanked up to this column
constexpr int64_t kRedrawMs = 50;  // the window's redraws on a terminal: 20 a second at most

// The batch display of a purge.
class BatchPurgeProgress : public maint::Progress {
 public:
  BatchPurgeProgress(App& app) : app_(app), out_(app.out) {}

  // The cleared screen, the banner, the heading and the rule; the list
  // window starts on the row below.
  void Heading() {
    out_.ClearScreen();
    ShowBanner(out_);
    out_.SetFg(app_.colors.lightRed);
    out_.Line(" Purging:                             Reason:");
    out_.SetFg(app_.colors.lightMagenta);
    out_.Line(" " + std::string(36, '\xC4') + " " + std::string(41, '\xC4'));
    windowRow_ = kBannerLines + 3;
    out_.Flush();
  }

  void RecordPurged(std::string_view name, std::string_view reason) override {
    std::string line(1, ' ');
    line.append(name).append(reason);
    if (!out_.IsTerminal()) {
      // Into a pipe or a file every line goes once, in order.
      out_.SetFg(app_.colors.textFg);
      out_.WriteGlyphs(line);
      out_.Write("\n");
      return;
    }
    line.resize(kLineWidth, ' ');
    line += ' ';
    if (int(window_.size()) == kWindowLines) window_.pop_front();
    window_.push_back(std::move(line));
    // A person reads no more than a few screens a second: the window is
    // drawn at most every kRedrawMs, and whatever comes after the list
    // draws it first, so the last screen is the one a redraw per user gives.
    pending_ = true;
    const int64_t now = app_.clock.MonotonicMs();
    if (!drawn_ || now - drawnAtMs_ >= kRedrawMs) {
      drawnAtMs_ = now;
      DrawWindow();
    }
  }

  // The window as it stands, when it changed since it was last drawn.
  void DrawWindow() {
    if (!pending_) return;
    pending_ = false;
    drawn_ = true;
    out_.SetFg(app_.colors.textFg);
    for (size_t i = 0; i < window_.size(); ++i) {
      out_.MoveTo(windowRow_ + int(i), 1);
      out_.WriteGlyphs(window_[i]);
    }
    // Whatever follows starts on the row below the window's last line.
    out_.MoveTo(windowRow_ + int(window_.size()), 1);
    out_.Flush();
  }

  void PhaseBegins(maint::Phase phase) override {
    DrawWindow();
    if (phase == maint::Phase::kLastRead) {
      out_.Line();
      out_.SetFg(app_.colors.lightMagenta);
      out_.Line(" Purging last read pointers...");
    } else if (phase == maint::Phase::kTagFiles) {
      out_.SetFg(app_.colors.lightGreen);
      out_.Line(" Deleting MTAG files...");
    }
    out_.Flush();
  }

  void Refused(maint::Refusal why, std::string_view detail) override {
    DrawWindow();
    const char sound = app_.cfg.soundChar;
    switch (why) {
      case maint::Refusal::kUserFileMissing:
        out_.SetFg(app_.colors.textFg);
        out_.Line(std::string(detail) + " NOT Found!" + sound);
        break;
      case maint::Refusal::kNodeActive:
        out_.SetFg(app_.colors.yellow);
        out_.Line(std::string(" ACTIVE*.BBS Found!  Purge Later...") + sound);
        break;
      case maint::Refusal::kBusy:
        out_.SetFg(app_.colors.yellow);
        out_.Line(maint::BusyText(detail) + sound);
        break;
      case maint::Refusal::kUserFileChanged:
        out_.SetFg(app_.colors.yellow);
        out_.Line(std::string(" User file changed!  Purge Later...") + sound);
        break;
      default:
        out_.SetFg(app_.colors.yellow);
        out_.Line(std::string(" Purge stopped by a signal; no file was changed.") + sound);
        break;
    }
    out_.Flush();
  }

  // A standard-error line: the list on standard output stays the list.
  void AppendNotCarried(std::string_view, int64_t, std::string_view text) override {
    DrawWindow();
    std::cerr << cp437::ToUtf8(std::string(text)) << "\n";
  }

  // After the reason (or before the failure line): nobody was purged.
  void Stopped() override {
    DrawWindow();
    out_.SetFg(app_.colors.yellow);
    out_.Line(" Purge stopped, nobody was purged.");
    out_.Flush();
  }

  // The report, before the log's end line is written.
  void Finished(maint::Phase, uint32_t purged) override {
    DrawWindow();
    out_.SetFg(app_.colors.yellow);
    if (purged == 0)
      out_.Line(" No users to purge...");
    else
      out_.Line(" Finished purging!  Purged " + std::to_string(purged) + " user(s).");
    out_.Flush();
  }

 private:
  App& app_;
  BatchConsole& out_;
  int windowRow_ = 1;
  std::deque<std::string> window_;
  bool pending_ = false;  // the window changed since it was last drawn
  bool drawn_ = false;
  int64_t drawnAtMs_ = 0;
};

}  // namespace

int RunPurgeBatch(App& app) {
  // Termination signals only raise the request, which the purge heeds where
  // stopping leaves every file as it was; a closed pipe never kills a purge.
  sig::PrepareBatchRun();
  BatchConsole& out = app.out;
  BatchPurgeProgress progress(app);
  progress.Heading();

  maint::PurgeInput in =
      maint::PurgeInputFor(app.store, app.host, app.cfg, app.tables, app.clock.Now());
  in.clock = &app.clock;  // the wait for a user the BBS is appending during the replace
  maint::MaintenanceLog log(maint::ConfiguredLogPath(app.cfg), app.clock);

  int code = 0;
  try {
    const maint::PurgeResult r = maint::Purge(in, log, progress);
    if (r.refused == maint::Refusal::kTerminated) code = 1;
  } catch (const maint::LogFailure& f) {
    progress.DrawWindow();
    ShowEnd(out, f, app.colors.textFg, app.cfg.soundChar);
    code = 1;
  } catch (...) {
    // main's handler writes below the window as it stands.
    progress.DrawWindow();
    throw;
  }
  progress.DrawWindow();
  // A file failure goes on to main's handler, which prints its line and
  // the detail on standard error.
  // A signal held while the files were replaced is honoured now.
  if (TerminationRequested()) code = 1;
  out.SetFg(7);
  out.Flush();
  return code;
}

}  // namespace tav
