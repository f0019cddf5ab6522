#include "maintenance/export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <future>
#include <memory>
#include <utility>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/le.h"
#include "userfile/description.h"
#include "userfile/user_record.h"

namespace tav::maint {
namespace {

using R = UserRecord;

// How a column's value is made from the record.
enum class Kind : uint8_t {
  kRecord,       // the record's number, from 1 as the screen counts
  kText,         // a text field: up to its first NUL, trailing blanks removed
  kU8,
  kU16,
  kS32,
  kHundredths,   // u16 in hundredths: "123.45"
  kStatus,       // "DELETED", "PERMANENT", "TAGGED", else empty
  kAccess,       // the name of the access class of Priv
  kLanguage,     // the language's name
  kHelpLevel,    // "Novice", "Regular", "Expert", else empty
  kVideoMode,    // "TTY", "ANSI", "Rip", "Avatar"
  kArchiver,     // the archiver's name
  kProtocol,     // the protocol's name
  kSex,          // "Unknown", "Male", "Female", else empty
  kBirthDate,    // YYYY-MM-DD, empty when unknown
  kStampTime,    // YYYY-MM-DDThh:mm:ss, empty when the stamp has no date
  kStampDate,    // YYYY-MM-DD of a stamp, empty when it has no date
  kFlag,         // "Y" or "N" for one bit of one byte
  kKeys,         // the labels of the keys held, in key order
  kDescription,  // the description's text
};

struct Column {
  const char* name;
  Kind kind;
  int off = 0;
  int width = 0;
  uint8_t bit = 0;          // kFlag
  bool setMeansNo = false;  // kFlag: "N" while the bit is set
};

constexpr int kPasswordColumn = 6;

// The columns in output order. The flags carry their record-screen labels
// and read as the screen shows them (some are "Y" while their bit is
// clear); Bits2's letters all lie in its low byte.
constexpr Column kColumns[] = {
    {"Record", Kind::kRecord},
    {"Name", Kind::kText, R::kNameOff, R::kNameWidth},
    {"Alias", Kind::kText, R::kAliasOff, R::kAliasWidth},
    {"City", Kind::kText, R::kCityOff, R::kCityWidth},
    {"Phone", Kind::kText, R::kPhoneOff, R::kPhoneWidth},
    {"DataPhone", Kind::kText, R::kDataPhoneOff, R::kDataPhoneWidth},
    {"Password", Kind::kText, R::kPasswordOff, R::kPasswordWidth},
    {"Status", Kind::kStatus, R::kStatusOff},
    {"LastReadSlot", Kind::kU16, R::kLastReadSlotOff},
    {"Access", Kind::kAccess, R::kPrivOff},
    {"Priv", Kind::kU16, R::kPrivOff},
    {"Lang", Kind::kLanguage, R::kLangOff},
    {"HelpLvl", Kind::kHelpLevel, R::kHelpLvlOff},
    {"VidMode", Kind::kVideoMode, R::kVidModeOff},
    {"FilComp", Kind::kArchiver, R::kFilCompOff},
    {"FilTran", Kind::kProtocol, R::kFilTranOff},
    {"Sex", Kind::kSex, R::kSexOff},
    {"DOB", Kind::kBirthDate},
    {"FCall", Kind::kStampTime, R::kFCallOff},
    {"LCall", Kind::kStampTime, R::kLCallOff},
    {"LPWChg", Kind::kStampDate, R::kLPWChgOff},
    {"LastFileScanDate", Kind::kStampDate, R::kLastFileScanDateOff},
    {"Keys", Kind::kKeys, R::kKeysOff},
    {"ExpireByDate", Kind::kFlag, R::kExpireFlagsOff, 1, 0x01},
    {"ExpireByMinutes", Kind::kFlag, R::kExpireFlagsOff, 1, 0x02},
    {"ExpireDemote", Kind::kFlag, R::kExpireFlagsOff, 1, 0x04},
    {"ExpireHangUp", Kind::kFlag, R::kExpireFlagsOff, 1, 0x08},
    {"ExpireDate", Kind::kStampDate, R::kExpireDateOff},
    {"ExpireMinutes", Kind::kS32, R::kExpireMinutesOff},
    {"ExpireClass", Kind::kU16, R::kExpireClassOff},
    {"CallTot", Kind::kU16, R::kCallTotOff},
    {"CallTdy", Kind::kU16, R::kCallTdyOff},
    {"MsgR", Kind::kS32, R::kMsgROff},
    {"MsgW", Kind::kS32, R::kMsgWOff},
    {"UpFiles", Kind::kS32, R::kUpFilesOff},
    {"UpKb", Kind::kS32, R::kUpKbOff},
    {"DnFiles", Kind::kS32, R::kDnFilesOff},
    {"DnKb", Kind::kS32, R::kDnKbOff},
    {"DnFilesToday", Kind::kS32, R::kDnFilesTodayOff},
    {"DnKbToday", Kind::kS32, R::kDnKbTodayOff},
    {"MtxCrd", Kind::kHundredths, R::kMtxCrdOff},
    {"MtxDbt", Kind::kHundredths, R::kMtxDbtOff},
    {"PCrd", Kind::kS32, R::kPCrdOff},
    {"PDbt", Kind::kS32, R::kPDbtOff},
    {"TimeTdy", Kind::kU16, R::kTimeTdyOff},
    {"TimeCrd", Kind::kU16, R::kTimeCrdOff},
    {"ScrW", Kind::kU8, R::kScrWOff},
    {"ScrL", Kind::kU8, R::kScrLOff},
    {"Nulls", Kind::kU8, R::kNullsOff},
    {"MsgArea", Kind::kText, R::kMsgAreaOff, R::kMsgAreaWidth},
    {"FilArea", Kind::kText, R::kFilAreaOff, R::kFilAreaWidth},
    {"HotKy", Kind::kFlag, R::kBitsOff, 1, 0x01},
    {"ChatA", Kind::kFlag, R::kBitsOff, 1, 0x02, true},
    {"FScRd", Kind::kFlag, R::kBitsOff, 1, 0x04},
    {"Nerd", Kind::kFlag, R::kBitsOff, 1, 0x08},
    {"Listd", Kind::kFlag, R::kBitsOff, 1, 0x10, true},
    {"Tabs", Kind::kFlag, R::kBitsOff, 1, 0x20},
    {"BadLg", Kind::kFlag, R::kBits2Off, 1, 0x01},
    {"IBMch", Kind::kFlag, R::kBits2Off, 1, 0x02},
    {"CorEd", Kind::kFlag, R::kBits2Off, 1, 0x08, true},
    {"More", Kind::kFlag, R::kBits2Off, 1, 0x10},
    {"UsdCr", Kind::kFlag, R::kBits2Off, 1, 0x40},
    {"CLScr", Kind::kFlag, R::kBits2Off, 1, 0x80},
    {"Description", Kind::kDescription, R::kExtOffsetOff},
};
static_assert(std::string_view(kColumns[kPasswordColumn].name) == "Password");

constexpr bool IsNumber(Kind k) {
  return k == Kind::kRecord || k == Kind::kU8 || k == Kind::kU16 || k == Kind::kS32 ||
         k == Kind::kHundredths;
}

// Values that may hold any character (and so a comma or a quote): CSV
// quotes them. The other values are numbers or words of a fixed set.
constexpr bool IsFreeText(Kind k) {
  return k == Kind::kText || k == Kind::kAccess || k == Kind::kLanguage ||
         k == Kind::kArchiver || k == Kind::kProtocol || k == Kind::kDescription;
}

// One CP437 byte as it goes out: its UTF-8 form, escaped for the format.
struct Glyph {
  char bytes[3];
  uint8_t length;
};
using GlyphTable = std::array<Glyph, 256>;

// The screen's mapping (a NUL shows as a blank, a control byte as its
// glyph), so no byte of a record becomes a line end or another control in
// the output; only the quote (and, in JSON, the backslash) need escaping.
GlyphTable MakeGlyphs(ExportFormat format) {
  GlyphTable t{};
  for (int b = 0; b < 256; ++b) {
    std::string s = cp437::ToUtf8(std::string(1, char(b)));
    if (b == '"') s = format == ExportFormat::kCsv ? "\"\"" : "\\\"";
    if (b == '\\' && format == ExportFormat::kJsonLines) s = "\\\\";
    std::memcpy(t[size_t(b)].bytes, s.data(), s.size());
    t[size_t(b)].length = uint8_t(s.size());
  }
  return t;
}

// A short output text kept so that it is copied in one fixed-size move
// (the output buffer always has room for it); a longer one is copied as
// usual.
struct Piece {
  static constexpr size_t kFixed = 40;
  std::array<char, kFixed> fixed{};
  std::string text;

  Piece() = default;
  explicit Piece(std::string t) : text(std::move(t)) {
    std::memcpy(fixed.data(), text.data(), std::min(text.size(), kFixed));
  }
  size_t size() const { return text.size(); }
};

// Every piece that depends on the host tables and the format, made once
// and then only read (by every formatting thread at once): writing a
// record allocates nothing.
struct Prepared {
  ExportFormat format = ExportFormat::kCsv;
  bool withPasswords = false;
  GlyphTable glyphs{};
  std::vector<const Column*> columns;
  std::vector<Piece> lead;  // what stands before each column's value
  std::vector<std::pair<uint16_t, Piece>> classes;  // file order, escaped
  std::array<Piece, 8> languages;
  std::array<Piece, 256> archivers, protocols;
  // The labels of the keys held in each byte of Keys, for every value of
  // that byte: one copy per byte, no branch per key.
  struct KeyLabels {
    char labels[8];
    uint8_t count;
  };
  std::array<std::array<KeyLabels, 256>, 4> keyLabels{};
  size_t rowBound = 0;  // no record's line is longer
};

std::string Escaped(const GlyphTable& g, std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const Glyph& e = g[uint8_t(c)];
    out.append(e.bytes, e.length);
  }
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

Prepared Prepare(const ExportRequest& req) {
  Prepared p;
  p.format = req.format;
  p.withPasswords = req.withPasswords;
  p.glyphs = MakeGlyphs(req.format);
  const bool csv = req.format == ExportFormat::kCsv;
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    if (i == kPasswordColumn && !req.withPasswords) continue;
    const Column& c = kColumns[i];
    const bool first = p.columns.empty();
    p.columns.push_back(&c);
    p.lead.emplace_back(csv ? (first ? "" : ",")
                            : std::string(first ? "{\"" : ",\"") + c.name + "\":");
  }
  for (int byte = 0; byte < 4; ++byte)
    for (int v = 0; v < 256; ++v) {
      Prepared::KeyLabels& k = p.keyLabels[size_t(byte)][size_t(v)];
      for (int bit = 0; bit < 8; ++bit) {
        const int key = byte * 8 + bit;
        if (v & (1 << bit)) k.labels[k.count++] = char(key < 8 ? '1' + key : 'A' + key - 8);
      }
    }
  size_t longest = 0;
  auto add = [&](std::string_view cp437) {
    Piece e(Escaped(p.glyphs, TrimBlanks(cp437)));
    longest = std::max(longest, e.size());
    return e;
  };
  if (req.tables) {
    for (const AccessClass& c : req.tables->classTable) p.classes.emplace_back(c.level, add(c.name));
    for (size_t i = 0; i < 8; ++i) p.languages[i] = add(req.tables->languageNames[i]);
    for (size_t i = 0; i < 256; ++i) {
      p.archivers[i] = add(req.tables->archiverNames[i]);
      p.protocols[i] = add(req.tables->protocolNames[i]);
    }
  }
  // Each text byte becomes at most 3 bytes; the four names from the tables
  // at most `longest`; every other value, its quotes and its lead fit 64.
  const size_t textBytes = R::kNameWidth + R::kAliasWidth + R::kCityWidth + R::kPhoneWidth +
                           R::kDataPhoneWidth + R::kPasswordWidth + R::kMsgAreaWidth +
                           R::kFilAreaWidth + kMaxDescriptionText;
  p.rowBound = 3 * textBytes + 4 * longest + (64 + Piece::kFixed) * std::size(kColumns) + 16;
  return p;
}

// Where a batch's description texts are read from: one read of the span
// of the description file its entries lie in (appended in record order, as
// they mostly are, that span is small), else each entry on its own.
struct Descriptions {
  fs::File* file = nullptr;   // none: no description file
  int64_t from = 0;           // the window holds bytes [from, from + size)
  std::vector<char> window;
  char scratch[kMaxDescriptionText + 4];
};

// The text of the entry at `offset` as LoadDescription takes it (a length
// word of 2..166, the text inside the file); empty when there is none.
std::string_view DescriptionAt(Descriptions& d, int64_t offset) {
  if (offset <= 0 || !d.file) return {};
  const int64_t end = d.from + int64_t(d.window.size());
  if (offset >= d.from && offset + 4 <= end) {
    const char* at = d.window.data() + (offset - d.from);
    const size_t n = le::U16(at + 2);
    if (n < 2 || n > kMaxDescriptionText + 1) return {};
    if (offset + 4 + int64_t(n) - 1 <= end) return {at + 4, n - 1};
  }
  uint8_t head[4];
  if (d.file->ReadAt(offset, head, 4) < 4) return {};
  const size_t n = le::U16(head + 2);
  if (n < 2 || n > kMaxDescriptionText + 1) return {};
  if (d.file->ReadAt(offset + 4, d.scratch, n - 1) != n - 1) return {};
  return {d.scratch, n - 1};
}

// --- the writer: plain stores into a buffer that holds a whole chunk ---

inline void Put(char*& p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  p += s.size();
}

inline void Put(char*& p, const Piece& s) {
  if (s.size() <= Piece::kFixed)
    std::memcpy(p, s.fixed.data(), Piece::kFixed);
  else
    std::memcpy(p, s.text.data(), s.size());
  p += s.size();
}

// Whether none of 8 bytes needs the table: printable ASCII other than the
// quote and the backslash.
inline bool PlainAscii8(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below = (x - kOnes * 0x20) & ~x & kHigh;     // a byte < 0x20
  const uint64_t above = (x + kOnes * (0x80 - 0x7F)) | x;     // a byte >= 0x7F
  return ((below | (above & kHigh) | hasZero(x ^ (kOnes * '"')) |
           hasZero(x ^ (kOnes * '\\'))) == 0);
}

inline void PutEscaped(char*& p, const GlyphTable& g, const uint8_t* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, s + i, 8);
    if (!PlainAscii8(x)) break;
    std::memcpy(p, &x, 8);
    p += 8;
  }
  for (; i < n; ++i) {
    const Glyph& e = g[s[i]];
    std::memcpy(p, e.bytes, 3);
    p += e.length;
  }
}

template <class T>
inline void PutNumber(char*& p, T v) {
  p = std::to_chars(p, p + 24, v).ptr;
}

inline void PutDigits(char*& p, unsigned v, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = char('0' + v % 10);
    v /= 10;
  }
  p += digits;
}

bool IsCalendarDate(unsigned y, unsigned m, unsigned d) {
  static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1u : 0u);
}

inline void PutDate(char*& p, unsigned y, unsigned m, unsigned d) {
  PutDigits(p, y, 4);
  *p++ = '-';
  PutDigits(p, m, 2);
  *p++ = '-';
  PutDigits(p, d, 2);
}

// A stamp's date (and time): nothing when it has no date or names no day
// of the calendar; the time is left out when it is no time of day.
inline void PutStamp(char*& p, uint32_t stamp, bool withTime) {
  const unsigned date = stamp & 0xFFFF, time = stamp >> 16;
  const unsigned y = (date >> 9) + 1980, m = (date >> 5) & 0xF, d = date & 0x1F;
  if (!IsCalendarDate(y, m, d)) return;
  PutDate(p, y, m, d);
  const unsigned h = time >> 11, min = (time >> 5) & 0x3F, s = (time & 0x1F) * 2;
  if (!withTime || h > 23 || min > 59 || s > 59) return;
  *p++ = 'T';
  PutDigits(p, h, 2);
  *p++ = ':';
  PutDigits(p, min, 2);
  *p++ = ':';
  PutDigits(p, s, 2);
}

const Piece* ClassNameOf(const Prepared& pr, uint16_t level) {
  for (const auto& [l, name] : pr.classes)
    if (l == level) return &name;
  return nullptr;
}

// One column's value of the record image at `r`. Always inlined where the
// column is known when compiling, so that the switch goes away.
[[gnu::always_inline]] inline void PutValue(char*& p, const Prepared& pr, Descriptions& desc, const Column& c,
              const uint8_t* r, int64_t number) {
  const GlyphTable& g = pr.glyphs;
  switch (c.kind) {
    case Kind::kRecord: return PutNumber(p, number);
    case Kind::kText: {
      const auto* s = r + c.off;
      const void* nul = std::memchr(s, 0, size_t(c.width));
      size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - s) : size_t(c.width);
      while (n > 0 && s[n - 1] == ' ') --n;
      return PutEscaped(p, g, s, n);
    }
    case Kind::kU8: return PutNumber(p, unsigned(r[c.off]));
    case Kind::kU16: return PutNumber(p, unsigned(le::U16(r + c.off)));
    case Kind::kS32: return PutNumber(p, int32_t(le::U32(r + c.off)));
    case Kind::kHundredths: {
      const unsigned v = le::U16(r + c.off);
      PutNumber(p, v / 100);
      *p++ = '.';
      return PutDigits(p, v % 100, 2);
    }
    case Kind::kStatus:
      switch (int16_t(le::U16(r + c.off))) {
        case 1: return Put(p, "DELETED");
        case 2: return Put(p, "PERMANENT");
        case 4: return Put(p, "TAGGED");
        default: return;
      }
    case Kind::kAccess:
      if (const Piece* name = ClassNameOf(pr, le::U16(r + c.off))) Put(p, *name);
      return;
    case Kind::kLanguage:
      if (r[c.off] < 8) Put(p, pr.languages[r[c.off]]);
      return;
    case Kind::kHelpLevel:
      switch (r[c.off]) {
        case 6: return Put(p, "Novice");
        case 4: return Put(p, "Regular");
        case 2: return Put(p, "Expert");
        default: return;
      }
    case Kind::kVideoMode:
      switch (r[c.off]) {
        case 0: return Put(p, "TTY");
        case 1: return Put(p, r[R::kBitsOff] & 0x80 ? "Rip" : "ANSI");
        default: return Put(p, "Avatar");
      }
    case Kind::kArchiver: return Put(p, pr.archivers[r[c.off]]);
    case Kind::kProtocol: return Put(p, pr.protocols[r[c.off]]);
    case Kind::kSex:
      switch (r[c.off]) {
        case 0: return Put(p, "Unknown");
        case 1: return Put(p, "Male");
        case 2: return Put(p, "Female");
        default: return;
      }
    case Kind::kBirthDate: {
      const unsigned d = r[R::kDobDayOff], m = r[R::kDobMonthOff], y = le::U16(r + R::kDobYearOff);
      if (d != 0 && IsCalendarDate(y, m, d)) PutDate(p, y, m, d);
      return;
    }
    case Kind::kStampTime: return PutStamp(p, le::U32(r + c.off), true);
    case Kind::kStampDate: return PutStamp(p, le::U32(r + c.off), false);
    case Kind::kFlag:
      *p++ = ((r[c.off] & c.bit) != 0) != c.setMeansNo ? 'Y' : 'N';
      return;
    case Kind::kKeys:
      for (size_t byte = 0; byte < 4; ++byte) {
        const Prepared::KeyLabels& k = pr.keyLabels[byte][r[c.off + int(byte)]];
        std::memcpy(p, k.labels, 8);
        p += k.count;
      }
      return;
    case Kind::kDescription: {
      const std::string_view text = TrimBlanks(DescriptionAt(desc, int32_t(le::U32(r + c.off))));
      return PutEscaped(p, g, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
  }
}

// A batch of records into `out`.
struct Chunk {
  const Prepared* pr;
  Descriptions* desc;
  const uint8_t* records;
  size_t count;
  int64_t recordLength;
  int64_t firstNumber;  // of records[0], from 1
  char* out;            // advanced as it writes
};

// One column with what stands before it; the column is a constant, so each
// expands to its own few stores.
template <bool kCsv, size_t I>
[[gnu::always_inline]] inline void PutColumn(char*& p, const Prepared& pr, Descriptions& desc,
                                             const uint8_t* r, int64_t number, size_t& k) {
  static constexpr const Column& c = kColumns[I];
  if (I == kPasswordColumn && !pr.withPasswords) return;
  Put(p, pr.lead[k++]);
  constexpr bool quoted = kCsv ? IsFreeText(c.kind) : !IsNumber(c.kind);
  if constexpr (quoted) *p++ = '"';
  PutValue(p, pr, desc, c, r, number);
  if constexpr (quoted) *p++ = '"';
}

template <bool kCsv, size_t... I>
void WriteRecords(Chunk& ch, std::index_sequence<I...>) {
  const Prepared& pr = *ch.pr;
  char* p = ch.out;
  for (size_t i = 0; i < ch.count; ++i) {
    const uint8_t* r = ch.records + int64_t(i) * ch.recordLength;
    size_t k = 0;
    (PutColumn<kCsv, I>(p, pr, *ch.desc, r, ch.firstNumber + int64_t(i), k), ...);
    Put(p, kCsv ? std::string_view("\r\n") : std::string_view("}\n"));
    ch.out = p;
  }
}

void WriteChunk(Chunk& ch) {
  constexpr auto kAll = std::make_index_sequence<std::size(kColumns)>();
  if (ch.pr->format == ExportFormat::kCsv)
    WriteRecords<true>(ch, kAll);
  else
    WriteRecords<false>(ch, kAll);
}

constexpr size_t kChunkRecords = 2048;
constexpr int kInFlight = 4;
// The longest span of the description file a batch reads in one piece.
constexpr int64_t kWindowLimit = int64_t(8) << 20;

}  // namespace

std::optional<ExportFormat> ExportFormatNamed(std::string_view word) {
  if (word == "csv") return ExportFormat::kCsv;
  if (word == "json") return ExportFormat::kJsonLines;
  return std::nullopt;
}

std::vector<std::string> ExportColumns(bool withPasswords) {
  std::vector<std::string> out;
  for (size_t i = 0; i < std::size(kColumns); ++i)
    if (i != kPasswordColumn || withPasswords) out.emplace_back(kColumns[i].name);
  return out;
}

ExportResult ExportUsers(const ExportRequest& req, const std::function<void(std::string_view)>& out,
                         const Progress& progress) {
  const Prepared pr = Prepare(req);
  ExportResult result;
  if (req.format == ExportFormat::kCsv) {
    std::string header;
    for (const Column* c : pr.columns) header.append(header.empty() ? "" : ",").append(c->name);
    out(header + "\r\n");
  }
  if (req.records <= 0) return result;

  fs::File users(req.userPath, fs::Mode::kRead);
  std::optional<fs::File> descFile = fs::File::TryOpen(req.descriptionPath, fs::Mode::kRead);

  // Batches of records are read and formatted on threads of their own, a
  // few at a time, and written out in order as each is done: the
  // formatting runs alongside and the writing (a copy into the page cache
  // or a pipe) overlaps it. Every thread reads with its own offsets and
  // writes only its own batch.
  const int64_t L = req.recordLength;
  struct Batch {
    std::vector<uint8_t> records;
    Descriptions desc;
    std::unique_ptr<char[]> text;
    size_t bytes = 0, whole = 0, want = 0;
  };
  auto format = [&](Batch& batch, int64_t first) {
    batch.want = size_t(std::min<int64_t>(int64_t(kChunkRecords), req.records - first));
    batch.records.resize(kChunkRecords * size_t(L));
    if (!batch.text) batch.text.reset(new char[kChunkRecords * pr.rowBound]);
    const size_t got = users.ReadAt(first * L, batch.records.data(), batch.want * size_t(L));
    batch.whole = got / size_t(L);  // fewer when the file was cut short meanwhile
    Descriptions& d = batch.desc;
    d.file = descFile ? &*descFile : nullptr;
    d.window.clear();
    if (d.file) {
      int64_t lo = INT64_MAX, hi = 0;
      for (size_t i = 0; i < batch.whole; ++i) {
        const int64_t at = int32_t(le::U32(&batch.records[i * size_t(L) + R::kExtOffsetOff]));
        if (at > 0) lo = std::min(lo, at), hi = std::max(hi, at);
      }
      const int64_t span = hi - lo + 4 + int64_t(kMaxDescriptionText) + 1;
      if (hi > 0 && span <= kWindowLimit) {
        d.from = lo;
        d.window.resize(size_t(span));
        d.window.resize(d.file->ReadAt(lo, d.window.data(), size_t(span)));
      }
    }
    Chunk ch{&pr, &d, batch.records.data(), batch.whole, L, first + 1, batch.text.get()};
    WriteChunk(ch);
    batch.bytes = size_t(ch.out - batch.text.get());
  };
  Batch batches[kInFlight];
  // Declared after the batches: their ends wait for the threads first.
  std::future<void> work[kInFlight];
  int64_t scheduled = 0;
  auto schedule = [&](int slot) {
    if (scheduled >= req.records) return;
    work[slot] = std::async(std::launch::async, format, std::ref(batches[slot]), scheduled);
    scheduled += int64_t(kChunkRecords);
  };
  for (int slot = 0; slot < kInFlight; ++slot) schedule(slot);
  for (int slot = 0; work[slot].valid(); slot = (slot + 1) % kInFlight) {
    work[slot].get();
    const Batch& b = batches[slot];
    if (progress.TerminationPending()) {
      result.stopped = true;
      break;
    }
    out(std::string_view(b.text.get(), b.bytes));
    result.written += int64_t(b.whole);
    if (b.whole < b.want) break;
    schedule(slot);
  }
  return result;
}

}  // namespace tav::maint
