#include "maintenance/carry_over.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/durable.h"
#include "platform/errors.h"

namespace tav::maint {
namespace {

// Reads of a megabyte: the pass over the old file costs a few system calls
// and reads what the page cache holds.
constexpr int64_t kBlockBytes = int64_t(1) << 20;
// A record changed in both files is resolved by finding which side each
// differing field moved on; beyond this many differing fields the new
// file's values stand.
constexpr size_t kMaxFieldsResolved = 12;

// The fields a comparison takes whole, in offset order: the named fields of
// the image, each byte no field covers, and each byte past the image.
std::vector<FieldSpan> UnitsOf(int64_t length) {
  std::vector<FieldSpan> units;
  int at = 0;
  for (const FieldSpan& f : RecordFields()) {
    for (; at < f.offset; ++at) units.push_back({at, 1});
    units.push_back(f);
    at = f.offset + f.width;
  }
  for (; at < length; ++at) units.push_back({at, 1});
  return units;
}

struct Changed {
  int64_t record;
  RecordPlace place;
  std::vector<uint8_t> now;  // the record as the old file holds it now
};

class Carry {
 public:
  explicit Carry(const CarryOverInput& in) : in_(in), L_(in.recordLength) {}
  CarryOverResult Go();

 private:
  int64_t WaitForWholeRecords();
  void Merge(const Changed& c);
  void CarryAppended(int64_t length);

  const CarryOverInput& in_;
  const int64_t L_;
  std::vector<FieldSpan> units_;  // UnitsOf(L_), once a record is compared
  CarryOverResult result_;
  std::vector<bool> written_;  // per output
  std::optional<fs::File> appender_;
};

// The old file's length once the bytes past the pass's records make whole
// records, or after the wait.
int64_t Carry::WaitForWholeRecords() {
  const int64_t base = in_.records * L_;
  int64_t length = in_.old->Length();
  Clock* clock = in_.clock;
  if (!clock || length - base <= in_.tail) return length;  // nothing appended since the pass
  const int64_t start = clock->MonotonicMs();
  while ((length - base) % L_ != 0 && clock->MonotonicMs() - start < kCarryWaitMs) {
    clock->SleepMs(kCarryPollMs);
    length = in_.old->Length();
  }
  return length;
}

// The record `c` in the old file differs from what the pass copied. Each
// field that differs between the old file and the new one moved in one of
// them: in the old file (the BBS's write the replace would lose: written
// over) or in the new one since the rename (the BBS's later write: kept).
// When the new file still holds what the pass copied, every such field
// moved in the old file; otherwise the digest of the copy tells which
// fields moved where: the copy had each field as one of the two files has
// it now.
void Carry::Merge(const Changed& c) {
  fs::File& out = *in_.outputs[size_t(c.place.output)];
  const RecordMask& mask = *c.place.mask;
  std::vector<uint8_t> fresh(static_cast<size_t>(L_));
  if (out.ReadAt(c.place.offset, fresh.data(), fresh.size()) != fresh.size()) return;
  const uint8_t* old = c.now.data();
  std::vector<const FieldSpan*> differing;
  if (units_.empty()) units_ = UnitsOf(L_);
  for (const FieldSpan& u : units_)
    if (!mask.LeftOut(u.offset) && std::memcmp(old + u.offset, fresh.data() + u.offset, size_t(u.width)) != 0)
      differing.push_back(&u);
  if (differing.empty()) return;  // the same change reached both files

  const uint64_t copied = (*in_.digests)[size_t(c.record)];
  std::vector<bool> fromOld(differing.size(), true);
  if (mask.Digest(fresh.data()) != copied) {
    std::fill(fromOld.begin(), fromOld.end(), false);  // unresolved: the later writes stand
    if (differing.size() <= kMaxFieldsResolved) {
      std::vector<uint8_t> guess(fresh.size());
      // Bit j set: field j of the copy was as the old file has it (so it
      // moved in the new one). No bit set is the new file as it is.
      for (uint32_t s = 1; s < (uint32_t(1) << differing.size()); ++s) {
        guess = fresh;
        for (size_t j = 0; j < differing.size(); ++j)
          if (s >> j & 1)
            std::memcpy(guess.data() + differing[j]->offset, old + differing[j]->offset,
                        size_t(differing[j]->width));
        if (mask.Digest(guess.data()) != copied) continue;
        for (size_t j = 0; j < differing.size(); ++j) fromOld[j] = !(s >> j & 1);
        break;
      }
    }
  }
  // Runs of adjacent fields in one write each; every field whole.
  bool any = false;
  for (size_t j = 0; j < differing.size();) {
    if (!fromOld[j]) {
      ++j;
      continue;
    }
    const int from = differing[j]->offset;
    int to = from + differing[j]->width;
    size_t k = j + 1;
    while (k < differing.size() && fromOld[k] && differing[k]->offset == to) to += differing[k++]->width;
    out.WriteAt(c.place.offset + from, old + from, size_t(to - from));
    any = true;
    j = k;
  }
  if (any) {
    written_[size_t(c.place.output)] = true;
    ++result_.changed;
  }
}

// The whole records past the pass's records go to the end of the new file,
// in the order they came; the pass copied the first `tail` bytes of the
// first of them already.
void Carry::CarryAppended(int64_t length) {
  const int64_t base = in_.records * L_, tail = in_.tail;
  const int64_t past = length - base;
  if (past <= tail) return;  // nothing appended
  const int64_t whole = past / L_ * L_;
  result_.notCarried = past - std::max(whole, tail);
  if (whole <= tail) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(whole - tail));
  if (in_.old->ReadAt(base + tail, bytes.data(), bytes.size()) != bytes.size())
    return;  // cut short meanwhile (from outside): nothing whole to carry
  for (int64_t at = 0; at < whole; at += L_)
    for (const FieldSpan& f : in_.clearedInCarried)
      if (at + f.offset >= tail) std::memset(bytes.data() + (at + f.offset - tail), 0, size_t(f.width));
  // Appended, not written at an offset: the BBS appends to the new file by
  // now, and its records must stay whole too.
  appender_ = fs::OpenExisting(in_.userPath, fs::Mode::kAppend);
  if (!appender_ || appender_->Id() != in_.outputs[0]->Id())
    Throw(Fail::kOpen, "user file " + in_.userPath + " is no longer the file just put in place");
  appender_->AppendWhole(bytes.data(), bytes.size());
  result_.carried = whole / L_;
}

CarryOverResult Carry::Go() {
  // The old file as the pass found it: nothing to look for (the stamp can
  // tell that only when its time lies well before the pass began).
  if (in_.stampTells) {
    if (fs::StampOf(*in_.old) == in_.stamp) return result_;
  }
  written_.assign(in_.outputs.size(), false);
  const int64_t length = WaitForWholeRecords();
  CarryAppended(length);

  // One pass over the records the pass copied, in large blocks.
  std::vector<Changed> changed;
  const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / L_);
  std::vector<uint8_t> block(size_t(std::min(perBlock, std::max<int64_t>(in_.records, 1)) * L_));
  for (int64_t first = 0; first < in_.records; first += perBlock) {
    const int64_t n = std::min(perBlock, in_.records - first);
    // A file cut short meanwhile has nothing more to carry.
    const int64_t got = int64_t(in_.old->ReadAt(first * L_, block.data(), size_t(n * L_))) / L_;
    for (int64_t k = 0; k < got; ++k) {
      const uint8_t* rec = block.data() + k * L_;
      const RecordPlace place = in_.placeOf(first + k);
      if (place.mask->Digest(rec) != (*in_.digests)[size_t(first + k)])
        changed.push_back({first + k, place, std::vector<uint8_t>(rec, rec + L_)});
    }
    if (got < n) break;
  }
  for (const Changed& c : changed) Merge(c);

  for (size_t o = 0; o < in_.outputs.size(); ++o)
    if (written_[o]) in_.outputs[o]->Sync();
  if (appender_) appender_->Sync();
  return result_;
}

}  // namespace

RecordMask::RecordMask(int64_t recordLength)
    : length_(std::max<int64_t>(recordLength, 8)), counts_(size_t(length_), 0xFF) {
  Build();
}

RecordMask& RecordMask::Without(int offset, int width) {
  for (int64_t i = std::max(offset, 0); i < std::min<int64_t>(offset + width, length_); ++i)
    counts_[size_t(i)] = 0;
  Build();
  return *this;
}

// The words the digest ANDs its loads with. The last one is loaded from the
// record's last 8 bytes; of those only the ones no whole word holds count.
void RecordMask::Build() {
  const size_t words = size_t(length_ / 8);
  keep_.assign(words, 0);
  for (size_t w = 0; w < words; ++w) std::memcpy(&keep_[w], counts_.data() + 8 * w, 8);
  uint8_t last[8] = {};
  for (int64_t b = 0; b < 8; ++b) {
    const int64_t at = length_ - 8 + b;
    if (at >= int64_t(8 * words)) last[b] = counts_[size_t(at)];
  }
  std::memcpy(&lastKeep_, last, 8);
  whole_ = std::all_of(counts_.begin(), counts_.end(), [](uint8_t c) { return c == 0xFF; });
}

bool RecordMask::LeftOut(int64_t offset) const { return counts_[size_t(offset)] == 0; }

CarryOverResult CarryOver(const CarryOverInput& in) { return Carry(in).Go(); }

void AwaitPartialRecord(fs::File& old, int64_t length, Clock* clock) {
  if (!clock) return;
  const int64_t start = clock->MonotonicMs();
  while (old.Length() == length && clock->MonotonicMs() - start < kCarryWaitMs)
    clock->SleepMs(kCarryPollMs);
}


std::string NotCarriedText(int64_t bytes, std::string_view name) {
  return "tav: " + std::to_string(bytes) + " byte(s) appended to " + std::string(name) +
         " during the replace were not carried over.";
}

}  // namespace tav::maint
