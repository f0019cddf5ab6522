#include "app/export.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "maintenance/export.h"
#include "maintenance/journal.h"
#include "maintenance/progress.h"
#include "platform/cp437.h"
#include "userfile/user_store.h"

namespace tav {
namespace {

// Standard output refused a write (a full disk, a reader gone): the export
// ends there. A reader that stopped early (`| head`) wanted no more, so
// that end goes unsaid.
struct OutputFailed {
  bool readerGone = false;
};

void WriteToStdout(std::string_view piece) {
  if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size())
    throw OutputFailed{.readerGone = errno == EPIPE};
}

const char* const kOutputFailed = "standard output could not be written: the export is incomplete.";

}  // namespace

int RunExport(App& app, std::string_view format, bool withPasswords, const ExportSink& out,
              const std::function<void(const std::string&)>& note) {
  const std::optional<maint::ExportFormat> f = maint::ExportFormatNamed(format);
  if (!f) {
    note("unknown export format " + std::string(format) + ".");
    return 1;
  }
  // Shared: other readers may read along, but no purge, sorted save or
  // restore replaces the user file and its description file under the pass.
  const std::optional<fs::WholeFileLock> lock = maint::TakeReadingLock(app.store.userPath);
  if (!lock) {
    note(maint::BusyText(app.store.userPath).substr(2));
    return 1;
  }
  // The files as they stand are what is exported; what an interrupted run
  // left is the next writing run's to put right.
  for (const std::string& pending : maint::PendingLeftovers(app.store.base)) note(pending);
  const int32_t highest = CountRecords(app.store, app.store.userPath, true);
  maint::ExportRequest req{.userPath = app.store.userPath,
                           .descriptionPath = DescriptionPath(app.store),
                           .recordLength = app.store.recordLength,
                           .records = int64_t(highest) + 1,
                           .tables = &app.tables,
                           .format = *f,
                           .withPasswords = withPasswords};
  maint::SilentProgress progress;
  try {
    const maint::ExportResult r = maint::ExportUsers(req, out, progress);
    return r.stopped ? 1 : 0;
  } catch (const OutputFailed& f) {
    if (!f.readerGone) note(kOutputFailed);
    return 1;
  }
}

int RunExport(App& app, std::string_view format, bool withPasswords) {
  auto note = [](const std::string& line) {
    std::cerr << "tav: " << cp437::ToUtf8(line) << "\n";
  };
  const int code = RunExport(app, format, withPasswords, WriteToStdout, note);
  if (std::fflush(stdout) != 0 && code == 0) {
    if (errno != EPIPE) note(kOutputFailed);
    return 1;
  }
  return code;
}

}  // namespace tav
