#pragma once
// What the BBS wrote to the old user file while a whole-file operation
// replaced it, carried into the new file.
//
// The BBS opens the user file by name for each write, so after the rename
// its writes go to the new file; a write that landed in the old file after
// the pass read that record (by a BBS process that opened the file before
// the rename, or by name just before it) would stay in the backup alone.
// After the rename the old file, still open, is read again and each record
// compared with what the pass copied of it. Comparing the old file with the
// new one alone cannot tell which of the two the BBS changed (it may well
// have written the new one since the rename), so the pass keeps a digest of
// each record as it copied it: a record of the old file whose digest moved
// was changed there, and only such a record is compared, field by field,
// with its place in the new file. The fields the BBS changed there are
// written into the new file; fields the BBS changed in the new file since
// stay. Whole records appended to the old file go to the end of the new one.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "userfile/user_record.h"

namespace tav::maint {

// A digest of a record's bytes, leaving out the fields the run set itself
// (the purge's Status and ExtOffset): those differ between the old and the
// new file by the run's own doing.
class RecordMask {
 public:
  explicit RecordMask(int64_t recordLength);  // at least 8 bytes
  // Leaves a field out of the digest and out of every comparison.
  RecordMask& Without(int offset, int width);
  bool LeftOut(int64_t offset) const;
  // The digest of the `length` bytes at rec (any alignment). Inline: the
  // pass digests every record it copies.
  uint64_t Digest(const uint8_t* rec) const {
    return whole_ ? DigestOf<false>(rec) : DigestOf<true>(rec);
  }
  int64_t length() const { return length_; }

 private:
  // The same digest either way; a mask that leaves nothing out spares the
  // pass an AND and a load a word.
  template <bool kMasked>
  uint64_t DigestOf(const uint8_t* rec) const;
  void Build();
  int64_t length_;
  std::vector<uint8_t> counts_;  // per byte: 0xFF when it counts, 0 when left out
  std::vector<uint64_t> keep_;   // the same per whole 8-byte word
  uint64_t lastKeep_ = 0;        // for the last 8 bytes: those past the whole words
  bool whole_ = true;            // nothing left out
};

namespace digest {
inline constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t kMul2 = 0xD6E8FEB86659FD93ull;
inline constexpr uint64_t kMul3 = 0xA0761D6478BD642Full;
inline constexpr uint64_t kMul4 = 0xE7037ED1A0B428DBull;
inline uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
inline uint64_t Load(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
// Two words into one lane with one multiplication. For the lane and either
// word fixed, a bijection of the other word, and of the lane for fixed
// words: a record that differs in one word of a step only always gets
// another digest; other changes collide about once in 2^64.
inline uint64_t Step(uint64_t lane, uint64_t a, uint64_t b) {
  return Rotl((lane ^ a) * kMul1 + b, 29);
}
}  // namespace digest

template <bool kMasked>
inline uint64_t RecordMask::DigestOf(const uint8_t* rec) const {
  using namespace digest;
  // Four lanes of two words a step, written out: each step waits for its
  // multiplication, so four at once keep the multiplier busy, at any
  // optimisation level.
  uint64_t h0 = kMul1, h1 = kMul2, h2 = kMul3, h3 = kMul4;
  const size_t words = size_t(length_ / 8);
  const uint64_t* k = keep_.data();
  auto word = [&](size_t w) {
    if constexpr (kMasked) return Load(rec + 8 * w) & k[w];
    return Load(rec + 8 * w);
  };
  size_t i = 0;
  for (; i + 8 <= words; i += 8) {
    h0 = Step(h0, word(i), word(i + 1));
    h1 = Step(h1, word(i + 2), word(i + 3));
    h2 = Step(h2, word(i + 4), word(i + 5));
    h3 = Step(h3, word(i + 6), word(i + 7));
  }
  for (; i < words; ++i) h0 = Step(h0, word(i), 0);
  // The bytes past the whole words, in one load that ends with the record.
  if (length_ % 8 != 0) h1 = Step(h1, Load(rec + length_ - 8) & lastKeep_, 0);
  // Each lane enters with an odd factor: a change of one lane always shows.
  uint64_t d = h0 + h1 * kMul3 + h2 * kMul4 + h3 * kMul2;
  d = (d ^ (d >> 31)) * kMul2;
  return d ^ (d >> 29);
}

// Where the pass put record i of the old file: which of the outputs, at
// which byte, and which of its fields the run set there.
struct RecordPlace {
  int output = 0;
  int64_t offset = 0;
  const RecordMask* mask = nullptr;
};

struct CarryOverInput {
  fs::File* old = nullptr;  // the old user file, opened before the replace
  std::string userPath;     // host path of the user file: the new file stands there now
  int64_t recordLength = 0;
  int64_t records = 0;  // whole records the pass copied
  // Bytes of a partial record after them (most likely the BBS's append in
  // progress) the pass copied as they were.
  int64_t tail = 0;
  // The old file's size and modification time when the pass began, and
  // whether they tell every later write (StampTellsLaterWrites): then an
  // old file that still shows them was not written since, and is not read
  // again.
  fs::FileStamp stamp;
  bool stampTells = false;
  // Record i's digest (under its place's mask) as the pass copied it.
  const std::vector<uint64_t>* digests = nullptr;
  // The place of record i; asked for i = 0, 1, ... in that order.
  std::function<RecordPlace(int64_t)> placeOf;
  // The files places name, open for reading and writing; [0] is the new
  // user file (the one renamed into place).
  std::vector<fs::File*> outputs;
  // Fields set to zero in every whole record carried to the end (the
  // purge's ExtOffset: the new description file holds no entry of theirs).
  std::vector<FieldSpan> clearedInCarried;
  // The wait for a partial record to become whole; none when null.
  Clock* clock = nullptr;
};

struct CarryOverResult {
  int64_t changed = 0;     // records of which the BBS's changes were written over
  int64_t carried = 0;     // whole records appended to the new file
  int64_t notCarried = 0;  // bytes of a record still partial after the wait
};

// How long a partial record appended to the old file is waited for, and
// how often its length is looked at meanwhile (as Ins waits).
inline constexpr int kCarryWaitMs = 1000;
inline constexpr int kCarryPollMs = 20;

// Carries what the BBS wrote to the old file since the pass read it into
// the new file, then flushes what it wrote. While bytes appended since the
// pass end in a partial record, its completion is waited for (with a clock;
// without one the file is taken as it stands): bytes that then still make
// no whole record are not carried (notCarried counts them; the caller
// reports them), so no piece of a record the BBS is still writing is left
// at the end of the new file, where every later append would land off the
// record grid. A partial record that was there at the pass and never grew
// stays as the pass copied it (the old file ended in it too; see
// AwaitPartialRecord). The old file is read in large blocks; only
// changed records cost a read and writes of their own. Throws Failure.
CarryOverResult CarryOver(const CarryOverInput& in);

// The wait of the last look before a replace, for a user file that ended in
// a partial record when the pass began (most likely the BBS's append in
// progress): until its length moves from `length` or the wait is over (at
// once without a clock). A file that grew changed under the pass, and the
// run stops as for any change; one that did not ends in a piece no one is
// writing, which the new file keeps as it was. So the new file never takes
// the user file's name ending in a piece of a record the BBS is still
// writing, behind which every user the BBS appends to it would land off
// the record grid.
void AwaitPartialRecord(fs::File& old, int64_t length, Clock* clock);

// "tav: " + count + " byte(s) appended to " + name + " during the replace
// were not carried over."
std::string NotCarriedText(int64_t bytes, std::string_view name);

}  // namespace tav::maint
