#include "startup/host_files.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/le.h"
#include "startup/command_line.h"
#include "startup/config.h"
#include "startup/startup_state.h"

namespace tav {

namespace {

// Pads with blanks or cuts, so the result is exactly 8 characters.
std::string Pad8(std::string s) {
  s.resize(8, ' ');
  return s;
}

std::string LeftTrim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b));
}

uint16_t Le16(std::string_view b, size_t off) { return le::U16(b.data() + off); }

}  // namespace

void RequireFile(BatchConsole& out, std::string_view hostPath, std::string_view shown) {
  if (fs::FileExists(hostPath)) return;
  out.SetFg(7);
  out.Line();
  out.Write("  Error: \"" + std::string(shown.empty() ? hostPath : shown) + "\" not found!\a\n");
  throw ProgramEnd{.exitCode = 1};
}

// --- parameter file ---------------------------------------------------------

PrmFile::PrmFile(std::string_view hostPath) : file_(fs::File(hostPath, fs::Mode::kRead)) {
  bytes_.resize(kHeaderSize);
  // Only the header is held in memory; String reads texts from the open file on demand. A short
  // header is refused here because Word checks offsets against kHeaderSize, not against the bytes
  // read.
  if (file_->ReadAt(0, bytes_.data(), bytes_.size()) < bytes_.size())
    throw Failure(Fail::kRead, "parameter file shorter than its header: " + std::string(hostPath));
}

PrmFile PrmFile::FromBytes(std::string bytes) {
  if (bytes.size() < size_t(kHeaderSize))
    throw Failure(Fail::kRead, "parameter file shorter than its header");
  // file_ stays empty here, which is how String knows to take texts from bytes_.
  PrmFile f;
  f.bytes_ = std::move(bytes);
  return f;
}

uint16_t PrmFile::Word(int headerOffset) const {
  // The word's second byte must lie inside the header too, so the last valid offset is kHeaderSize
  // - 2.
  if (headerOffset < 0 || headerOffset + 2 > kHeaderSize)
    throw Failure(Fail::kInternal, "parameter header offset out of range");
  return Le16(bytes_, size_t(headerOffset));
}

std::string PrmFile::String(uint16_t heapOffset) const {
  if (closed_) throw Failure(Fail::kInternal, "parameter file text read after closing");
  // Text offsets are relative to the heap base named in the header: base 2000 and offset 30 read
  // from byte 2030.
  const size_t start = size_t(Word(prm::kHeapBase)) + heapOffset;
  std::string text;
  if (file_) {
    text.resize(kMaxText);
    // Near the end of the file fewer than kMaxText bytes arrive, and the resize drops the unfilled
    // tail so that its zeros cannot pass for a terminator.
    text.resize(file_->ReadAt(int64_t(start), text.data(), text.size()));
  } else if (start < bytes_.size()) {
    text = bytes_.substr(start, kMaxText);
  }
  if (text.empty())
    throw Failure(Fail::kHeap, "parameter file text offset past the end of the file");
  const size_t nul = text.find('\0');
  // An empty text is valid as a lone NUL. The NUL must come within the first kMaxText bytes,
  // otherwise the text is refused rather than cut.
  if (nul == std::string::npos) throw Failure(Fail::kHeap, "parameter file text without its NUL");
  text.resize(nul);
  return text;
}

void ReadPrmBasics(const PrmFile& f, HostParams& h) {
  h.accessFile = f.StringAt(prm::kAccessFile) + ".DAT";
  h.newUserMsgArea = f.StringAt(prm::kNewUserMsgArea);
  h.newUserFileArea = f.StringAt(prm::kNewUserFileArea);
  h.newUserPriv = f.Word(prm::kNewUserPriv);
  h.systemPath = f.StringAt(prm::kSystemPath);
}

void ReadPrmUserBase(const PrmFile& f, HostParams& h) {
  h.userFileBase = f.StringAt(prm::kUserFile);
}

void ReadPrmPaths(const PrmFile& f, HostParams& h) {
  // The suffix is added first, so an empty directory text becomes the relative "Dats\" and ends up
  // under systemPath.
  h.tagDirectory = f.StringAt(prm::kTagDirectory) + "Dats\\";
  // Only a relative directory is taken from the system path, so absolute
  // POSIX paths in the host file work as they stand.
  if (!fs::IsAbsolute(h.tagDirectory)) h.tagDirectory = h.systemPath + h.tagDirectory;
  h.messageAreaFile = f.StringAt(prm::kMessageAreaFile);
}

void ReadPrmTables(const PrmFile& f, HostParams& h, HostTables& t) {
  t.protocolCount = 0;
  for (int i = 0; i < prm::kMaxProtocols; ++i) {
    std::string name = f.StringAt(prm::kProtocols + 2 * i);
    // The first blank name ends the list. Its slot is blanked but not counted, and later slots
    // keep what they held.
    if (LeftTrim(name).empty()) {
      t.protocolNames[i] = std::string(8, ' ');
      break;
    }
    t.protocolNames[i] = Pad8(name.substr(0, 8));
    ++t.protocolCount;
  }
  for (int i = 0; i < 8; ++i) t.languageNames[i] = Pad8(f.StringAt(prm::kLanguages + 2 * i).substr(0, 8));
  h.archiverFile = f.StringAt(prm::kArchiverFile);
}

void FillFixedTables(HostTables& t) {
  static const char* const kFixed[] = {"GYmodemG", "Zmodem", "SeaLink", "1kXmodem",
                                       "Ymodem",   "Xmodem", "None"};
  // The fixed protocols take slots 249 to 255, "GYmodemG" first and "None" last.
  for (int i = 0; i < 7; ++i) t.protocolNames[249 + i] = Pad8(kFixed[i]);
  t.archiverNames[0] = Pad8("None");
}

// --- access classes -----------------------------------------------------------

namespace {

// The access classes through readAt(offset, buffer, n), which returns the
// bytes it got (fewer at the end of the file): only the header, the records
// and their names are read.
template <class ReadAt>
void ParseClasses(ReadAt&& readAt, HostTables& t, ConfigSettings& cfg) {
  char head[12];
  if (readAt(0, head, sizeof head) < sizeof head)
    throw Failure(Fail::kRead, "access-class file shorter than its header");
  const size_t recStart = le::U16(head + 4), count = le::U16(head + 6), recSize = le::U16(head + 8);
  // Checked before the table is cleared, so too many classes leave the old table intact. The
  // configuration record has room for 49 levels.
  if (count > 49) throw Failure(Fail::kTooMany, "more than 49 access classes");
  // The names start right after the last record: records from byte 12, 3 of them at 46 bytes each,
  // put the heap at 12 + 138 = 150.
  const size_t heap = recStart + count * recSize;
  t.classTable.clear();
  t.sysopLevel = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = recStart + i * recSize;
    char rec[46];
    if (readAt(at, rec, sizeof rec) < sizeof rec)
      throw Failure(Fail::kRead, "access-class record past the end of the file");
    AccessClass c;
    c.level = le::U16(rec);
    c.hotKey = le::U16(rec + 2);
    c.classWord = le::U16(rec + 44);
    char name[80];
    // 80 bytes are requested, but a name near the end of the file may give fewer; that is fine as
    // long as its NUL is among them.
    const size_t got = readAt(heap + le::U16(rec + 4), name, sizeof name);
    if (got == 0) throw Failure(Fail::kHeap, "access-class name past the end of the file");
    const std::string_view text(name, got);
    const size_t nul = text.find('\0');
    if (nul == std::string_view::npos) throw Failure(Fail::kHeap, "access-class name without its NUL");
    c.name = std::string(text.substr(0, std::min<size_t>(nul, 9)));
    // sysopLevel becomes the highest level below 65535: levels 10, 100 and 65535 give 100. It
    // stays 0 when no class qualifies.
    if (c.level < 65535 && c.level > t.sysopLevel) t.sysopLevel = c.level;
    t.classTable.push_back(std::move(c));
  }
  // Runs last because it copies the levels and the class count from the finished table.
  RefreshClassLevels(cfg, t);
}

}  // namespace

void ParseAccessClasses(std::string_view b, HostTables& t, ConfigSettings& cfg) {
  ParseClasses(
      [b](size_t at, char* buf, size_t n) {
        // Past the end it reports 0 bytes, so ParseClasses throws its own Failure;
        // string_view::copy would throw out_of_range instead.
        if (at >= b.size()) return size_t(0);
        return b.copy(buf, n, at);
      },
      t, cfg);
}

void LoadAccessClasses(std::string_view hostPath, HostTables& t, ConfigSettings& cfg) {
  fs::File f(hostPath, fs::Mode::kRead);
  ParseClasses([&f](size_t at, char* buf, size_t n) { return f.ReadAt(int64_t(at), buf, n); }, t, cfg);
}

std::string ClassName(const HostTables& t, uint16_t level) {
  for (const AccessClass& c : t.classTable)
    if (c.level == level) return c.name;
  return "";
}

// With duplicate levels the last class wins, whereas ClassName takes the first. Without a match
// `current` comes back unchanged.
uint16_t ClassWordOf(const HostTables& t, uint16_t level, uint16_t current) {
  uint16_t w = current;
  for (const AccessClass& c : t.classTable)
    if (c.level == level) w = c.classWord;
  return w;
}

bool HasClass(const HostTables& t, uint16_t level) {
  for (const AccessClass& c : t.classTable)
    if (c.level == level) return true;
  return false;
}

// --- archivers -------------------------------------------------------------------

namespace {

// One line of the archiver control file: an archiver line of this platform
// (or of none) adds its name.
void TakeArchiverLine(const std::string& raw, HostTables& t, int& count) {
  const std::string line = UpperAscii(LeftTrim(raw));
  const size_t p = line.find("ARCHIVER");
  // An empty line stops at the npos test, so line[0] is read only when there is a character.
  if (p == std::string::npos || line[0] == ';' || line[0] == '%') return;
  if (line.find("END ") != std::string::npos) return;
  // A line that starts with "ARCHIVER" counts for any platform; with something in front, it must
  // also contain this platform's tag.
  if (p != 0 && line.find(StartupState::kPlatformTag) == std::string::npos) return;
  // Tested before counting, so the highest slot ever written is 255.
  if (count == 255) throw Failure(Fail::kTooMany, "more than 255 archivers");
  ++count;
  // The name follows "ARCHIVER" and one separating character.
  const std::string name = p + 9 < line.size() ? LeftTrim(line.substr(p + 9)) : "";
  // The name is stored upper-cased, since it is cut from the upper-cased line. A line without a
  // name still takes a slot, filled with blanks.
  t.archiverNames[count] = Pad8(name.substr(0, 8));
}

void FinishArchivers(HostTables& t, int count) {
  // Puts the last archiver of the file in slot 1: lines A, B, C end as C, B, A. Slot 0, which
  // FillFixedTables sets to "None", stays in place.
  std::reverse(t.archiverNames.begin() + 1, t.archiverNames.begin() + 1 + count);
  t.archiverCount = count;
}

}  // namespace

void ParseArchivers(const std::vector<std::string>& lines, HostTables& t) {
  int count = 0;
  for (const std::string& raw : lines) TakeArchiverLine(raw, t, count);
  FinishArchivers(t, count);
}

void LoadArchivers(std::string_view hostPath, HostTables& t) {
  // Line by line, and of a line only as much as a parameter-file text is
  // looked at: memory stays the same whatever the file or its lines hold
  // (an "END " or "OS2" further on is not seen; the rest of the line is
  // read past).
  fs::TextReader reader(hostPath);
  int count = 0;
  std::string line;
  while (reader.NextLine(line, PrmFile::kMaxText)) TakeArchiverLine(line, t, count);
  FinishArchivers(t, count);
}

}  // namespace tav
