#include "maintenance/key_merge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/durable.h"

namespace tav::maint {
namespace {

constexpr size_t kHead = 6;                 // record number and the two lengths
constexpr size_t kLongestEntry = kHead + 2 * 255;
constexpr int64_t kWriteBytes = int64_t(1) << 20;
// The index, and the prefix and offset each entry is sorted with (twice:
// the radix sort moves them between two tables).
constexpr size_t kPerEntry = 4 + 2 * 16;

uint32_t RecordOf(const uint8_t* e) {
  uint32_t r;
  std::memcpy(&r, e, 4);
  return r;
}
size_t EntrySize(const uint8_t* e) { return kHead + e[4] + e[5]; }

int CompareBytes(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const size_t n = std::min(na, nb);
  if (n > 0) {
    if (const int c = std::memcmp(a, b, n)) return c < 0 ? -1 : 1;
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

// An entry's KeyPrefix of its first text.
uint64_t Prefix(const uint8_t* e) {
  return KeyPrefix(std::string_view(reinterpret_cast<const char*>(e + kHead), e[4]));
}

}  // namespace

KeyMerge::KeyMerge(KeyMergeOptions options) : o_(std::move(options)) {
  bytes_.reserve(size_t(o_.bufferBytes / 2));
  // As many entries as a buffer can hold, so the tables never grow past
  // the buffer's share (only what a run uses is touched).
  const size_t most = size_t(o_.bufferBytes) / (kHead + kPerEntry) + 1;
  index_.reserve(most);
  keyed_.reserve(most);
  spare_.reserve(most);
}

KeyMerge::~KeyMerge() {
  try {
    RemoveRunFile();
  } catch (...) {
  }
}

void KeyMerge::RemoveRunFile() {
  if (!file_) return;
  file_->Close();
  file_.reset();
  fs::DeleteIfExists(o_.runPath);
}

int KeyMerge::Compare(const uint8_t* a, const uint8_t* b) const {
  if (int c = CompareBytes(a + kHead, a[4], b + kHead, b[4])) return o_.firstDescending ? -c : c;
  if (int c = CompareBytes(a + kHead + a[4], a[5], b + kHead + b[4], b[5]))
    return o_.secondDescending ? -c : c;
  const uint32_t x = RecordOf(a), y = RecordOf(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void KeyMerge::Add(uint32_t record, std::string_view first, std::string_view second) {
  first = first.substr(0, 255);
  second = second.substr(0, 255);
  const size_t size = kHead + first.size() + second.size();
  if (!index_.empty() &&
      int64_t(bytes_.size() + size + kPerEntry * (index_.size() + 1)) > o_.bufferBytes)
    WriteRun();
  index_.push_back(uint32_t(bytes_.size()));
  char head[kHead];
  std::memcpy(head, &record, 4);
  head[4] = char(uint8_t(first.size()));
  head[5] = char(uint8_t(second.size()));
  bytes_.append(head, kHead);
  bytes_.append(first);
  bytes_.append(second);
}

// The entries are ordered by their prefixes (Prefix, turned over for a
// descending first key) with a stable radix sort, one pass for each byte in
// which the prefixes differ; entries of one prefix are then put in
// Compare's order, which most such groups (a text and its record, in the
// order added) already stand in.
void KeyMerge::SortBuffer() {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(bytes_.data());
  const size_t n = index_.size();
  const uint64_t flip = o_.firstDescending ? ~uint64_t(0) : 0;
  static_assert(2 * sizeof(Keyed) + 4 <= kPerEntry);
  std::vector<Keyed>& keyed = keyed_;
  std::vector<Keyed>& spare = spare_;
  keyed.resize(n);
  spare.resize(n);
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (size_t k = 0; k < n; ++k) {
    keyed[k] = {Prefix(base + index_[k]) ^ flip, index_[k]};
    for (int d = 0; d < 8; ++d) ++counts[size_t(d)][(keyed[k].key >> (8 * d)) & 0xFF];
  }
  for (int d = 0; d < 8; ++d) {
    std::array<uint32_t, 256>& c = counts[size_t(d)];
    if (n == 0 || c[(keyed[0].key >> (8 * d)) & 0xFF] == n) continue;  // one value: no moves
    uint32_t sum = 0;
    for (uint32_t& v : c) {
      const uint32_t here = v;
      v = sum;
      sum += here;
    }
    for (const Keyed& e : keyed) spare[c[(e.key >> (8 * d)) & 0xFF]++] = e;
    keyed.swap(spare);
  }
  auto less = [&](const Keyed& a, const Keyed& b) {
    return Compare(base + a.offset, base + b.offset) < 0;
  };
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && keyed[j].key == keyed[i].key) ++j;
    const auto from = keyed.begin() + ptrdiff_t(i), to = keyed.begin() + ptrdiff_t(j);
    if (j - i > 1 && !std::is_sorted(from, to, less)) std::sort(from, to, less);
    i = j;
  }
  for (size_t k = 0; k < n; ++k) index_[k] = keyed[k].offset;
}

// One full buffer, sorted, to the end of the run file.
void KeyMerge::WriteRun() {
  SortBuffer();
  if (!file_) file_ = fs::CreateFresh(o_.runPath);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(bytes_.data());
  // One buffer for the runs' writes, made once: memory made afresh for
  // every run costs its pages anew each time.
  out_.resize(size_t(kWriteBytes) + kLongestEntry);
  size_t used = 0;
  const int64_t begin = fileEnd_;
  auto write = [&] {
    file_->WriteAt(fileEnd_, out_.data(), used);
    fileEnd_ += int64_t(used);
    used = 0;
  };
  for (uint32_t at : index_) {
    const size_t size = EntrySize(base + at);
    std::memcpy(out_.data() + used, base + at, size);
    used += size;
    if (int64_t(used) >= kWriteBytes) write();
  }
  if (used > 0) write();
  runs_.push_back({begin, fileEnd_});
  bytes_.clear();
  index_.clear();
}

void KeyMerge::Finish(const Emit& emit) {
  auto texts = [](const uint8_t* e) {
    const char* t = reinterpret_cast<const char*>(e + kHead);
    return std::pair(std::string_view(t, e[4]), std::string_view(t + e[4], e[5]));
  };
  if (runs_.empty()) {
    SortBuffer();
    const uint8_t* base = reinterpret_cast<const uint8_t*>(bytes_.data());
    for (uint32_t at : index_) {
      const auto [a, b] = texts(base + at);
      emit(RecordOf(base + at), a, b);
    }
    std::string().swap(bytes_);
    std::vector<uint32_t>().swap(index_);
    std::vector<Keyed>().swap(keyed_);
    std::vector<Keyed>().swap(spare_);
    return;
  }
  if (!index_.empty()) WriteRun();
  std::string().swap(bytes_);
  std::vector<uint32_t>().swap(index_);
  std::vector<Keyed>().swap(keyed_);
  std::vector<Keyed>().swap(spare_);
  std::vector<uint8_t>().swap(out_);
  Merge(emit);
  RemoveRunFile();
}

// Each run is read through its own part of the read budget; the smallest
// head of all runs goes next. The heads are kept in a heap by their
// prefixes (turned over for a descending first key), so most steps compare
// two numbers and only equal prefixes compare the entries.
void KeyMerge::Merge(const Emit& emit) {
  struct Reader {
    int64_t at, end;
    std::string buf;
    size_t pos = 0;
    const uint8_t* Head() const { return reinterpret_cast<const uint8_t*>(buf.data()) + pos; }
  };
  const size_t share = std::max<size_t>(
      4 * kLongestEntry, size_t(kKeyMergeReadBytes / int64_t(runs_.size())));
  std::vector<Reader> readers;
  readers.reserve(runs_.size());
  // Keeps at least one whole entry at the reader's position, or false at
  // the run's end.
  auto fill = [&](Reader& r) {
    const size_t left = r.buf.size() - r.pos;
    if (left >= kHead && left >= EntrySize(r.Head())) return true;
    if (r.at >= r.end && left == 0) return false;
    r.buf.erase(0, r.pos);
    r.pos = 0;
    const size_t want = size_t(std::min<int64_t>(int64_t(share), r.end - r.at));
    const size_t had = r.buf.size();
    r.buf.resize(had + want);
    file_->ReadExact(r.at, r.buf.data() + had, want);
    r.at += int64_t(want);
    return r.buf.size() >= kHead;
  };
  for (const Run& run : runs_) {
    readers.push_back({run.begin, run.end, {}, 0});
    readers.back().buf.reserve(share + kLongestEntry);
  }
  struct Head {
    uint64_t key;  // the prefix, turned over for a descending first key
    size_t reader;
  };
  const uint64_t flip = o_.firstDescending ? ~uint64_t(0) : 0;
  auto before = [&](const Head& a, const Head& b) {
    if (a.key != b.key) return a.key < b.key;
    return Compare(readers[a.reader].Head(), readers[b.reader].Head()) < 0;
  };
  std::vector<Head> heap;
  heap.reserve(readers.size());
  for (size_t k = 0; k < readers.size(); ++k)
    if (fill(readers[k])) heap.push_back({Prefix(readers[k].Head()) ^ flip, k});
  auto siftDown = [&](size_t i) {
    const Head moving = heap[i];
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= heap.size()) break;
      if (child + 1 < heap.size() && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], moving)) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = moving;
  };
  for (size_t i = heap.size() / 2; i-- > 0;) siftDown(i);
  while (!heap.empty()) {
    Reader& r = readers[heap[0].reader];
    const uint8_t* e = r.Head();
    const char* t = reinterpret_cast<const char*>(e + kHead);
    emit(RecordOf(e), std::string_view(t, e[4]), std::string_view(t + e[4], e[5]));
    r.pos += EntrySize(e);
    if (fill(r)) {
      heap[0].key = Prefix(r.Head()) ^ flip;
    } else {
      heap[0] = heap.back();
      heap.pop_back();
      if (heap.empty()) break;
    }
    siftDown(0);
  }
}

}  // namespace tav::maint
