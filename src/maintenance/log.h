#pragma once
// The maintenance log: lines in the host's log format, appended through one
// descriptor for the whole run, each line whole in one write.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace tav::maint {

// One line without its CR LF: tag, blank, 2-digit day, blank, month name,
// blank, hh:mm:ss, " TAV  ", text. An empty text gives an empty line.
// Bytes below 32 in the text become blanks, so a text (a user's name) can
// never split a line or forge one.
std::string FormatLogLine(char tag, std::string_view text, const LocalTime& at);

// The log file name from its stored field: cut at the first NUL, trailing
// blanks removed; empty means no log.
std::string LogFileName(std::string_view storedField);

// Thrown when the log cannot be opened or written; `path` is the log's path
// as configured. Unless a caller handles it, the program ends with the screen
// cleared and "  Error with '<path>', valid path/name?" and the bell, in the
// scheme's text colour, exit code 1.
struct LogFailure : ProgramEnd {
  explicit LogFailure(std::string logPath)
      : ProgramEnd{.exitCode = 1,
                   .text = "  Error with '" + logPath + "', valid path/name?\a",
                   .fg = kSchemeTextFg,
                   .clearsScreen = true},
        path(std::move(logPath)) {}
  std::string path;
};

class MaintenanceLog {
 public:
  // path empty: a log that writes nothing and creates no file.
  MaintenanceLog(std::string path, Clock& clock);
  // Appends one line (CR LF added), stamped with the clock's local time.
  // Control bytes below 32 in `text` are written as blanks. Opens the file
  // for appending on first use, so a path that cannot be opened fails here.
  // Lines are gathered and written in large whole-line writes; Flush writes
  // the rest. Throws LogFailure.
  void WriteLine(char tag, std::string_view text);
  // Writes the lines gathered so far. Callers flush before every step the
  // lines must precede (the first replace, the end of the run): lines still
  // gathered when the log goes are dropped, as they are when a run ends by
  // an exception. Throws LogFailure.
  void Flush();
  // Flush, then the log flushed to disk: its lines stand before what the
  // run does next (a replace, the removal of its journal) even after a
  // power loss. Throws LogFailure.
  void Sync();
  // The log's length once the gathered lines are written (the file opened
  // when it was not yet): where the next line lands, unless the BBS logs
  // in between. 0 without a log. Throws LogFailure.
  int64_t End();
  bool enabled() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  Clock& clock() const { return clock_; }

 private:
  std::string path_;
  Clock& clock_;
  // The stamp of the lines ("dd Mon hh:mm:ss" with its blanks), formatted
  // again when the clock's millisecond moves on.
  const char* Stamp();
  void Open();  // on first use; throws LogFailure
  std::optional<fs::File> file_;
  std::string pending_;
  char stamp_[22] = {};
  int64_t stampMs_ = 0;
  bool stampValid_ = false;
};

}  // namespace tav::maint
