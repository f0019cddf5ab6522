#include "browser/purge_run.h"

#include <string>
#include <string_view>

#include "browser/record_screen.h"
#include "maintenance/log.h"
#include "maintenance/purge.h"
#include "screen/boxes.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

constexpr int kSpinnerRow = 14;
constexpr int kPackSpinnerCol = 51;      // in the "  Packing User File " box
constexpr int kLastReadSpinnerCol = 50;  // in the "   Packing LR Ptrs " box
constexpr uint32_t kRecordsPerTurn = 10;
constexpr uint32_t kLastReadFilesPerTurn = 5;
// The box first shows "|"; each turn shows the next one.
constexpr char kSpinner[] = {'/', '\xC4', '\\', '|'};

std::string ReportText(uint32_t purged) {
  if (purged == 0) return "No users to purge...";
  return "Finished packing!  Packed " + std::to_string(purged) + " user(s).";
}

// The record buffer after records left the file: the view order no longer
// matches the file, so any sort goes; the current record is counted, clamped
// and read again.
void FollowPackedFile(UserStore& s) {
  SortOff(s);
  s.highestRecord = CountRecords(s, s.userPath);
  if (s.currentRecord > s.highestRecord) s.currentRecord = s.highestRecord;
  ReadRecord(s, s.currentRecord);
}

// The purge on the record screen: the record written back once the purge's
// checks have passed, the status boxes and their spinners, and the report.
// Nothing here polls the keyboard but the report's message box: the pass
// and the replaces are never interrupted by a key.
class PackProgress : public maint::Progress {
 public:
  explicit PackProgress(App& app) : app_(app) {}

  // The user file is there and no node is on line: a changed record goes to
  // the file before the purge reads it. Not before: a refusal writes nothing.
  bool ChecksPassed() override {
    WriteIfModified(app_.store);
    return true;
  }

  void PhaseBegins(maint::Phase phase) override {
    if (phase == maint::Phase::kPurge) {
      ShowBox(PromptCode::kPacking);
    } else if (phase == maint::Phase::kLastRead) {
      ShowBox(PromptCode::kPackingLastRead);
    }
  }

  void RecordStep(maint::Phase phase, uint32_t index) override {
    if (phase == maint::Phase::kPurge && (index + 1) % kRecordsPerTurn == 0) Turn(kPackSpinnerCol);
  }

  // The 1st, 6th, 11th ... last-read file that exists.
  void LastReadFileReached(uint32_t nth) override {
    if (nth % kLastReadFilesPerTurn == 0) Turn(kLastReadSpinnerCol);
  }

  // The files are in place and the log's end line not yet written: the
  // report's box waits before it.
  void Finished(maint::Phase, uint32_t purged) override {
    if (purged > 0) FollowPackedFile(app_.store);
    app_.RepaintUnderPrompt();
    ShowMessage(app_, ReportText(purged), 1, 3);
  }

 private:
  void ShowBox(PromptCode code) {
    PromptBox(app_, code);
    turns_ = 0;
    app_.con.Flush();  // the box shows while the files are worked on
  }
  void Turn(int col) {
    app_.con.SetColors(app_.colors.yellow, app_.colors.stripBg);
    app_.con.PrintAt(kSpinnerRow, col, std::string(1, kSpinner[turns_ % sizeof kSpinner]));
    ++turns_;
    app_.con.Flush();
  }

  App& app_;
  size_t turns_ = 0;
};

// What the message box says when the purge did not run. Empty for a
// termination signal: the session ends at the next key wait.
std::string RefusalText(maint::Refusal why, const std::string& detail) {
  switch (why) {
    case maint::Refusal::kUserFileMissing:
      return detail + " NOT Found! ";
    case maint::Refusal::kNodeActive:
      return "Active File Found!  Pack Later...";
    case maint::Refusal::kBusy:
      return maint::BusyText(detail);
    case maint::Refusal::kUserFileChanged:
      return "User File Changed!  Pack Later...";
    default:
      return "";
  }
}

void Refuse(App& app, const std::string& text) {
  app.RepaintUnderPrompt();
  if (!text.empty()) ShowMessage(app, text, 1, 3);
}

}  // namespace

CommandResult PackUserFile(App& app) {
  if (PromptBox(app, PromptCode::kPack) != "Y") {
    app.RepaintUnderPrompt();
    return CommandResult::Declined();
  }
  maint::PurgeInput in =
      maint::PurgeInputFor(app.store, app.host, app.cfg, app.tables, app.clock.Now());
  // A record the BBS is writing when the purge starts is waited for.
  in.clock = &app.clock;
  maint::MaintenanceLog log(maint::ConfiguredLogPath(app.cfg), app.clock);

  PackProgress progress(app);
  const maint::PurgeResult r = maint::Purge(in, log, progress);
  if (r.refused) Refuse(app, RefusalText(*r.refused, r.detail));
  return CommandResult::Ran();
}

}  // namespace tav
