#pragma once
// The host's files read at start-up: the parameter file (COR.PRM), the
// access-class file and the archiver control file. Every reader checks sizes,
// counts and offsets before it reads; a file that does not hold what it
// promises throws Failure (the global handler's line, exit code 1).
#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "platform/batch_console.h"
#include "platform/files.h"
#include "startup/config_state.h"
#include "startup/host_params.h"
#include "startup/host_tables.h"

namespace tav {

// When no file matches the path: an empty line, "  Error: " and the path in
// double quotes, " not found!", the bell, and the end of the process with
// exit code 1 (ProgramEnd). Otherwise returns. `shown` is the path as the
// message gives it, when that differs from the path looked up.
void RequireFile(BatchConsole& out, std::string_view hostPath, std::string_view shown = {});

// The parameter file, held open while the start-up reads from it. The
// header is the first 829 bytes; texts live in the heap at heapBase +
// offset and end with a NUL. Only the header and the texts asked for are
// read, so memory does not grow with the file.
class PrmFile {
 public:
  static constexpr int kHeaderSize = 829;
  static constexpr size_t kMaxText = 2000;  // bytes looked at for a text's NUL
  // Opens the file and reads its header. A file shorter than the header
  // throws Failure(kRead).
  explicit PrmFile(std::string_view hostPath);
  // From bytes, for tests.
  static PrmFile FromBytes(std::string bytes);
  // Closes the file; the header stays readable, texts are no longer.
  void Close() {
    file_.reset();
    closed_ = true;
  }
  bool SignatureOk() const { return bytes_[0] == 'C'; }
  uint16_t Word(int headerOffset) const;
  // PrmString: the heap text at heap offset o, read up to 2000 bytes and cut
  // at the first NUL. No NUL within those bytes (or before the end of the
  // file), or a start past the end, throws Failure(kHeap).
  std::string String(uint16_t heapOffset) const;
  // The text whose heap offset is the word at headerOffset.
  std::string StringAt(int headerOffset) const { return String(Word(headerOffset)); }

 private:
  PrmFile() = default;
  std::string bytes_;              // the header; from FromBytes the whole file
  mutable std::optional<fs::File> file_;  // none for FromBytes
  bool closed_ = false;
};

// Header offsets of the values read.
namespace prm {
constexpr int kHeapBase = 2, kNewUserPriv = 26, kSystemPath = 553, kUserFile = 563,
              kAccessFile = 615, kProtocols = 695, kLanguages = 747, kNewUserMsgArea = 773,
              kNewUserFileArea = 777, kArchiverFile = 783, kTagDirectory = 787,
              kMessageAreaFile = 823;
constexpr int kMaxProtocols = 26;  // 695..745, the language offsets follow
}  // namespace prm

// The pieces of the parameter file in the order the start-up takes them.
// Access file (+ ".DAT"), new-user message and file areas, new-user level,
// system path.
void ReadPrmBasics(const PrmFile& f, HostParams& h);
// The user file path without extension.
void ReadPrmUserBase(const PrmFile& f, HostParams& h);
// The tag directory (+ "Dats\", the system path in front when relative) and
// the message-area file.
void ReadPrmPaths(const PrmFile& f, HostParams& h);
// Protocol names from entry 0 (at most 26; the first empty one is stored as
// blanks and ends the list), the eight language names, the archiver file.
void ReadPrmTables(const PrmFile& f, HostParams& h, HostTables& t);

// Fills the fixed parts of the tables: protocols 249..255, archiver 0 "None".
void FillFixedTables(HostTables& t);

// The access-class file: classTable, sysopLevel, and the configuration's
// level list and class count. More than 49 classes, a header or record past
// the end of the file, or a name without a NUL within its 80 bytes throw
// Failure.
void LoadAccessClasses(std::string_view hostPath, HostTables& t, ConfigSettings& cfg);
// The same from bytes (for tests and fuzzing).
void ParseAccessClasses(std::string_view bytes, HostTables& t, ConfigSettings& cfg);

// The name of the first class of that level (up to 9 characters, not padded);
// empty when there is none.
std::string ClassName(const HostTables& t, uint16_t level);
// The class word of the last class of that level; `current` (the field stays
// as it was) when there is none.
uint16_t ClassWordOf(const HostTables& t, uint16_t level, uint16_t current = 0);
// True when some class has that level.
bool HasClass(const HostTables& t, uint16_t level);

// The archiver control file: archiverNames 1..archiverCount in reverse order
// of the file's archiver lines. More than 255 throws Failure(kTooMany).
void LoadArchivers(std::string_view hostPath, HostTables& t);
// The same from lines (for tests).
void ParseArchivers(const std::vector<std::string>& lines, HostTables& t);

}  // namespace tav
