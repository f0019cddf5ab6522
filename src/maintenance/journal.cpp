#include "maintenance/journal.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "maintenance/log.h"
#include "platform/errors.h"

namespace tav::maint {
namespace {

constexpr std::string_view kHeader = "tav journal 1\n";

// FNV-1a over the journal's lines: a journal cut short or changed by hand
// is not taken.
uint64_t Checksum(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : s) {
    h ^= uint8_t(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    out += kDigits[uint8_t(c) >> 4];
    out += kDigits[uint8_t(c) & 15];
  }
  return out;
}

std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi << 4 | lo);
  }
  return out;
}

class Writer {
 public:
  void Put(const char* key, std::string_view hexValue) {
    text_.append(key).append(" ").append(hexValue).append("\n");
  }
  void Number(const char* key, int64_t v) { Put(key, std::to_string(v)); }
  void Bytes(const char* key, std::string_view b) { Put(key, b.empty() ? "-" : Hex(b)); }
  void Id(const char* key, const fs::FileId& id) {
    Put(key, std::to_string(id.dev) + ":" + std::to_string(id.ino));
  }
  std::string Done() {
    char sum[32];
    std::snprintf(sum, sizeof sum, "sum %016llx\n", (unsigned long long)Checksum(text_));
    return text_ + sum;
  }

 private:
  std::string text_ = std::string(kHeader);
};

// The journal's fields; any field missing or malformed fails the whole.
class Reader {
 public:
  explicit Reader(const std::string& text) {
    ok_ = text.starts_with(kHeader);
    const size_t sum = text.rfind("sum ");
    if (!ok_ || sum == std::string::npos || text.back() != '\n') {
      ok_ = false;
      return;
    }
    char want[32];
    std::snprintf(want, sizeof want, "sum %016llx\n",
                  (unsigned long long)Checksum(std::string_view(text).substr(0, sum)));
    ok_ = text.compare(sum, std::string::npos, want) == 0;
    size_t at = kHeader.size();
    while (ok_ && at < sum) {
      const size_t nl = text.find('\n', at), sp = text.find(' ', at);
      if (sp > nl) {
        ok_ = false;
        break;
      }
      fields_[text.substr(at, sp - at)] = text.substr(sp + 1, nl - sp - 1);
      at = nl + 1;
    }
  }
  bool ok() const { return ok_; }
  bool Has(const char* key) const { return fields_.count(key) > 0; }
  std::string Raw(const char* key) {
    auto f = fields_.find(key);
    if (f == fields_.end()) {
      ok_ = false;
      return {};
    }
    return f->second;
  }
  int64_t Number(const char* key) {
    const std::string v = Raw(key);
    try {
      size_t used = 0;
      const long long n = std::stoll(v, &used);
      if (used == v.size()) return n;
    } catch (...) {
    }
    ok_ = false;
    return 0;
  }
  std::string Bytes(const char* key) {
    const std::string v = Raw(key);
    if (v == "-") return {};
    std::optional<std::string> b = Unhex(v);
    if (!b) ok_ = false;
    return b.value_or("");
  }
  fs::FileId Id(const char* key) {
    const std::string v = Raw(key);
    fs::FileId id;
    unsigned long long dev = 0, ino = 0;
    char end = 0;
    if (std::sscanf(v.c_str(), "%llu:%llu%c", &dev, &ino, &end) != 2) ok_ = false;
    id.dev = dev;
    id.ino = ino;
    return id;
  }

 private:
  bool ok_ = false;
  std::map<std::string, std::string> fields_;
};

std::string Serialize(const Journal& j) {
  Writer w;
  const bool purge = j.kind == Journal::Kind::kPurge;
  w.Put("op", purge ? "purge" : "restore");
  w.Number("recordLength", j.recordLength);
  w.Number("prgStride", j.prgStride);
  if (purge) {
    w.Bytes("log", j.logPath);
    w.Number("logEnd", j.logEnd);
    w.Bytes("messageAreas", j.messageAreaFile);
    w.Bytes("tags", j.tagDirectory);
    w.Number("prgExisted", j.prgExisted);
    w.Number("prgRecords", j.prgRecords);
    w.Bytes("prgTail", j.prgTail);
  } else {
    w.Number("prgLength", j.prgLength);
    w.Number("anythingLeft", j.anythingLeft);
    w.Id("left", j.left);
    w.Number("userLength", j.userLength);
    std::string slots;
    for (const uint16_t s : j.slots) slots += {char(s & 0xFF), char(s >> 8)};
    w.Bytes("slots", slots);
    if (j.chunkRecords > 0) {
      w.Number("chunkRecords", j.chunkRecords);
      w.Number("movedCount", j.movedCount);
      std::string bits(65536 / 8, '\0');
      for (size_t v = 0; v < j.usedSlots.size() && v < 65536; ++v)
        if (j.usedSlots[v]) bits[v / 8] = char(uint8_t(bits[v / 8]) | (1u << (v % 8)));
      w.Bytes("usedSlots", bits);
    }
  }
  return w.Done();
}

std::optional<Journal> Parse(const std::string& text) {
  Reader r(text);
  if (!r.ok()) return std::nullopt;
  Journal j;
  const std::string op = r.Raw("op");
  if (op != "purge" && op != "restore") return std::nullopt;
  j.kind = op == "purge" ? Journal::Kind::kPurge : Journal::Kind::kRestore;
  j.recordLength = r.Number("recordLength");
  j.prgStride = r.Number("prgStride");
  if (j.kind == Journal::Kind::kPurge) {
    j.logPath = r.Bytes("log");
    j.logEnd = r.Number("logEnd");
    j.messageAreaFile = r.Bytes("messageAreas");
    j.tagDirectory = r.Bytes("tags");
    j.prgExisted = r.Number("prgExisted") != 0;
    j.prgRecords = r.Number("prgRecords");
    j.prgTail = r.Bytes("prgTail");
  } else {
    j.prgLength = r.Number("prgLength");
    j.anythingLeft = r.Number("anythingLeft") != 0;
    j.left = r.Id("left");
    j.userLength = r.Number("userLength");
    const std::string slots = r.Bytes("slots");
    if (slots.size() % 2) return std::nullopt;
    for (size_t i = 0; i < slots.size(); i += 2)
      j.slots.push_back(uint16_t(uint8_t(slots[i]) | uint8_t(slots[i + 1]) << 8));
    if (r.Has("chunkRecords")) {
      j.chunkRecords = r.Number("chunkRecords");
      j.movedCount = r.Number("movedCount");
      const std::string bits = r.Bytes("usedSlots");
      if (j.chunkRecords < 1 || j.movedCount < 1 || bits.size() != 65536 / 8) return std::nullopt;
      j.usedSlots.assign(65536, false);
      for (size_t v = 0; v < 65536; ++v) j.usedSlots[v] = (uint8_t(bits[v / 8]) >> (v % 8)) & 1;
    }
  }
  // Lengths a run could have written, and nothing the repair would
  // divide by zero.
  if (!r.ok() || j.recordLength < 460 || j.prgStride < 0 || j.prgRecords < 0 ||
      j.prgLength < 0 || j.userLength < 0 || j.logEnd < 0)
    return std::nullopt;
  return j;
}

std::optional<Journal> ParseFile(std::string_view path) {
  try {
    return Parse(fs::ReadAll(path));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

const char* OperationOf(const std::optional<Journal>& j, const char* without) {
  if (!j) return without;
  return j->kind == Journal::Kind::kPurge ? "purge" : "restore";
}

}  // namespace

std::string JournalPath(std::string_view base) {
  return fs::BesideRealFile(std::string(base) + ".BBS", ".J$$");
}

void WriteJournal(std::string_view base, const Journal& j) {
  const std::string path = JournalPath(base);
  const std::string text = Serialize(j);
  fs::File f = fs::CreateFresh(path);
  f.WriteAt(0, text.data(), text.size());
  f.Sync();
  f.Close();
  fs::SyncDirectoryOf(path);
}

std::optional<Journal> TakeJournal(std::string_view base, JournalRemoved* removed) {
  const std::string path = JournalPath(base);
  if (removed) *removed = JournalRemoved::kNot;
  if (!fs::NamesExistingPath(path) && !fs::FileExists(path)) return std::nullopt;
  switch (fs::JudgeLeftover(path)) {
    case fs::Leftover::kNone:
      return std::nullopt;
    case fs::Leftover::kRemoved:
      if (removed) *removed = JournalRemoved::kForeign;
      return std::nullopt;
    case fs::Leftover::kOurs:
      break;
  }
  std::optional<Journal> j = ParseFile(path);
  if (!j) {
    fs::Delete(path);
    if (removed) *removed = JournalRemoved::kBroken;
  }
  return j;
}

void RemoveJournal(std::string_view base) { fs::DeleteIfExists(JournalPath(base)); }

void RepairNotes::Report(std::string text) {
  if (ctx_.say) ctx_.say(text.substr(5));
  lines_.push_back(std::move(text));
}

void RepairNotes::PutInPlace(const std::string& name, const char* operation) {
  Report("tav: " + name + " put in place, left by an interrupted " + operation + ".");
}

void RepairNotes::Removed(const std::string& name, const char* operation) {
  Report("tav: " + name + " removed, left by an interrupted " + operation + ".");
}

void RepairNotes::Foreign(const std::string& name) {
  foreign_ = true;
  Report("tav: " + name +
         " removed: tav did not leave it (a link, a file with a second name or another"
         " account's file).");
}

void RepairNotes::RemoveLeftover(const std::string& path, const char* operation) {
  switch (fs::JudgeLeftover(path)) {
    case fs::Leftover::kNone:
      return;
    case fs::Leftover::kRemoved:
      Foreign(path);
      return;
    case fs::Leftover::kOurs:
      fs::Delete(path);
      Removed(path, operation);
      return;
  }
}

void RepairNotes::WriteLog(const std::string& logPath, const std::string& closing) {
  const std::string& path = logPath.empty() ? ctx_.logPath : logPath;
  if (path.empty() || (closing.empty() && lines_.empty())) return;
  SystemClock system;
  MaintenanceLog log(path, ctx_.clock ? *ctx_.clock : system);
  if (!closing.empty()) {
    log.WriteLine('+', closing);
    log.WriteLine('+', "");
  }
  for (const std::string& line : lines_) log.WriteLine('+', line);
  log.Sync();
}

bool LogClosesRunAfter(const std::string& path, int64_t from) {
  if (path.empty()) return false;
  try {
    std::optional<fs::File> f = fs::OpenExisting(path, fs::Mode::kRead);
    if (!f) return false;
    const int64_t length = f->Length();
    if (length <= from) return false;
    // The closing line is the run's last: the BBS may have logged a little
    // after it, not a great deal.
    const int64_t start = std::max(from, length - (int64_t(1) << 16));
    std::string tail(size_t(length - start), '\0');
    tail.resize(f->ReadAt(start, tail.data(), tail.size()));
    for (const char* closing :
         {" TAV  Purge stopped, nobody was purged.\r\n", " TAV  End, purged ",
          " TAV  End, no users purged.\r\n"})
      if (tail.find(closing) != std::string::npos) return true;
  } catch (const Failure&) {
  }
  return false;
}

std::optional<fs::WholeFileLock> TakeReadingLock(std::string_view userPath) {
  return fs::WholeFileLock::TryTakeShared(userPath);
}

std::vector<std::string> PendingLeftovers(std::string_view base) {
  const std::string b(base);
  const std::string journal = JournalPath(b);
  std::optional<Journal> j;
  std::vector<std::pair<std::string, const char*>> found;
  if (fs::FileExists(journal)) {
    j = ParseFile(journal);
    found.emplace_back(journal, OperationOf(j, "purge"));
  }
  const bool purge = j && j->kind == Journal::Kind::kPurge;
  const std::string user = fs::BesideRealFile(b + ".BBS", ".U$$");
  const std::string desc = fs::BesideRealFile(b + ".EXT", ".E$$");
  const std::string prg = fs::BesideRealFile(b + ".PRG", ".P$$");
  const std::string run = fs::BesideRealFile(b + ".BBS", ".S$$");
  if (fs::FileExists(user)) found.emplace_back(user, purge ? "purge" : "sorted save");
  if (fs::FileExists(desc)) found.emplace_back(desc, "purge");
  if (fs::FileExists(prg)) found.emplace_back(prg, purge ? "purge" : "restore");
  if (fs::FileExists(run)) found.emplace_back(run, "sort");
  std::vector<std::string> out;
  for (const auto& [name, operation] : found)
    out.push_back(name + " left by an interrupted " + operation +
                  "; the next start of tav repairs it.");
  return out;
}

}  // namespace tav::maint
