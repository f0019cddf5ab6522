#pragma once
// The export engine: every record of the user file as one line of CSV
// (RFC 4180, a header row, CR LF line ends) or of JSON Lines (one object per
// user), in UTF-8 with CP437 mapped as the screen maps it. It only reads.
// The columns, in their order, are ExportColumns(); the user guide lists
// what each holds.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/progress.h"
#include "startup/host_tables.h"

namespace tav::maint {

enum class ExportFormat : uint8_t { kCsv, kJsonLines };

// The format a word after --export names: "csv" or "json"; nullopt else.
std::optional<ExportFormat> ExportFormatNamed(std::string_view word);

// The column names in output order; "Password" only with withPasswords.
std::vector<std::string> ExportColumns(bool withPasswords);

struct ExportRequest {
  std::string userPath;         // the user file
  std::string descriptionPath;  // its description file; missing means no descriptions
  int64_t recordLength = 460;   // L, from the first record
  int64_t records = 0;          // how many records to write (the file's count)
  const HostTables* tables = nullptr;  // class, language, archiver, protocol names
  ExportFormat format = ExportFormat::kCsv;
  bool withPasswords = false;
};

struct ExportResult {
  int64_t written = 0;   // records written
  bool stopped = false;  // a termination signal stopped it between records
};

// Writes the header (CSV) and one line per record through `out`, a batch of
// records at a time and in file order, the last batch before it returns.
// The batches are formatted on a few threads of their own; `out` and
// `progress` are called on the caller's thread only. A termination signal
// (progress.TerminationPending) stops it between batches. File failures
// throw Failure; a user file shorter than `records` ends the export at its
// last whole record.
ExportResult ExportUsers(const ExportRequest& request,
                         const std::function<void(std::string_view)>& out,
                         const Progress& progress);

}  // namespace tav::maint
