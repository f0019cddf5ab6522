#include "maintenance/sort_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "maintenance/key_merge.h"
#include "platform/files.h"
#include "userfile/user_store.h"

namespace tav::maint {
namespace {

// Blocks of 128 KiB: few system calls, and small enough to stay in the
// processor's cache while the keys are taken from them.
constexpr int64_t kBlockBytes = int64_t(1) << 17;

char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// A text field up to its first NUL.
std::string_view Field(const UserRecord& rec, int off, int width) {
  const char* p = reinterpret_cast<const char*>(rec.bytes.data()) + off;
  const void* nul = std::memchr(p, 0, size_t(width));
  return std::string_view(p, nul ? size_t(static_cast<const char*>(nul) - p) : size_t(width));
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void AppendDigits(std::string& out, uint32_t v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, unsigned(v));
  out += buf;
}

void AppendTwo(std::string& out, unsigned v) { AppendDigits(out, v % 100, 2); }

// Year, month and day as six digits, or "000000" without a date.
void AppendYymmdd(std::string& out, unsigned year, unsigned month, unsigned day) {
  if (day == 0) {
    out += "000000";
    return;
  }
  AppendTwo(out, year);
  AppendTwo(out, month);
  AppendTwo(out, day);
}

// An area name as its key: the first 12 characters, trailing blanks off, and
// zeros in front up to 12.
void AppendArea(std::string& out, std::string_view name) {
  name = TrimRight(name.substr(0, 12));
  out.append(12 - name.size(), '0');
  out += name;
}

// Appends the key text (trailing blanks removed) to `out`.
void AppendKeyText(int key, const UserRecord& rec, std::string& out) {
  const size_t start = out.size();
  switch (key) {
    case kFirstName: {
      const std::string_view name =
          TrimRight(Field(rec, UserRecord::kNameOff, UserRecord::kNameWidth));
      out += name.substr(0, name.find(' '));
      break;
    }
    case kLastName: {
      const std::string_view name =
          TrimRight(Field(rec, UserRecord::kNameOff, UserRecord::kNameWidth));
      const size_t blank = name.rfind(' ');
      out += blank == std::string_view::npos ? name : name.substr(blank + 1);
      break;
    }
    case kAccessLevel:
      AppendDigits(out, rec.Priv(), 5);
      break;
    case kCity:
      out += Field(rec, UserRecord::kCityOff, UserRecord::kCityWidth);
      break;
    case kPhone:
      out += Field(rec, UserRecord::kPhoneOff, UserRecord::kPhoneWidth);
      break;
    case kDataPhone:
      out += Field(rec, UserRecord::kDataPhoneOff, UserRecord::kDataPhoneWidth);
      break;
    case kFileArea:
      AppendArea(out, Field(rec, UserRecord::kFilAreaOff, UserRecord::kFilAreaWidth));
      break;
    case kMsgArea:
      AppendArea(out, Field(rec, UserRecord::kMsgAreaOff, UserRecord::kMsgAreaWidth));
      break;
    case kBirthDate:
      AppendYymmdd(out, rec.DobYear(), rec.DobMonth(), rec.DobDay());
      break;
    case kAlias:
      out += Field(rec, UserRecord::kAliasOff, UserRecord::kAliasWidth);
      break;
    case kLastCall: {
      const uint32_t date = rec.LCall() & 0xFFFF;
      AppendYymmdd(out, (date >> 9) + 1980, (date >> 5) & 0xF, date & 0x1F);
      break;
    }
    case kCalls:
      AppendDigits(out, rec.CallTot(), 5);
      break;
    // The kilobyte counts are taken unsigned; what does not fit the eight
    // digits sorts as the largest value that does.
    case kDownloadKb:
      AppendDigits(out, std::min<uint32_t>(uint32_t(rec.DnKb()), 99'999'999), 8);
      break;
    case kUploadKb:
      AppendDigits(out, std::min<uint32_t>(uint32_t(rec.UpKb()), 99'999'999), 8);
      break;
    default:
      break;
  }
  size_t end = out.size();
  while (end > start && out[end - 1] == ' ') --end;
  out.resize(end);
}

// Keys in a table are already folded, so plain byte order is the key order.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n)) return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::vector<uint32_t> FileOrder(uint32_t records) {
  std::vector<uint32_t> order(records);
  for (uint32_t n = 0; n < records; ++n) order[n] = n;
  return order;
}

// Refusals come while the records are read, before anything is sorted: the
// order still holds every record on its own position.
SortResult Refuse(SortResult r, Refusal why, Progress& progress) {
  r.refused = why;
  progress.Refused(why, "");
  return r;
}

}  // namespace

std::string SortKeyText(int key, const UserRecord& rec) {
  std::string out;
  AppendKeyText(key, rec, out);
  return out;
}

int CompareSortKeys(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = uint8_t(Fold(a[i])), y = uint8_t(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void SortKeyTable::Reserve(size_t records, size_t bytes) {
  ends_.reserve(records);
  bytes_.reserve(bytes);
}

void SortKeyTable::Add(int key, const UserRecord& rec) {
  const size_t start = bytes_.size();
  AppendKeyText(key, rec, bytes_);
  for (size_t i = start; i < bytes_.size(); ++i) bytes_[i] = Fold(bytes_[i]);
  ends_.push_back(bytes_.size());
}

void SortKeyTable::AddText(std::string_view text) {
  for (char c : text) bytes_.push_back(Fold(c));
  ends_.push_back(bytes_.size());
}

void QuickSortKeys(const SortKeyTable& keys, std::vector<uint32_t>& order, int64_t low,
                   int64_t high, bool descending) {
  if (low >= high) return;
  // Each entry's key is also held as a number beside the entry (its first
  // seven bytes, then its length up to 8), so that most comparisons read
  // neither the key table nor the text; only keys equal in those bytes and
  // both at least 8 long compare their texts. The numbers order the keys as
  // CompareFolded does, so every comparison, and so the order reached, is
  // the same as comparing the texts. Number and entry stand together, so a
  // swap moves one small piece of memory.
  struct Entry {
    uint64_t packed;
    uint32_t record;
  };
  const size_t n = size_t(high - low + 1);
  std::vector<Entry> e(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t record = order[size_t(low) + k];
    e[k] = {KeyPrefix(keys.Key(record)), record};
  }
  auto compare = [&](const Entry& x, uint64_t pivot, std::string_view pivotText) {
    if (x.packed != pivot) return x.packed < pivot ? -1 : 1;
    if ((x.packed & 0xFF) < 8) return 0;  // the same bytes and the same length
    return CompareFolded(keys.Key(x.record), pivotText);
  };
  // Continuing with the smaller part keeps the stack within log2 of the
  // record count.
  std::vector<std::pair<int64_t, int64_t>> stack;
  stack.reserve(64);
  stack.emplace_back(0, int64_t(n) - 1);
  while (!stack.empty()) {
    auto [l, r] = stack.back();
    stack.pop_back();
    while (l < r) {
      int64_t i = l, j = r;
      // The pivot's text stays where it is in the key buffer however the
      // entries move, so holding it is holding a copy.
      const Entry middle = e[size_t((l + r) / 2)];
      const uint64_t pivot = middle.packed;
      const std::string_view pivotText = keys.Key(middle.record);
      do {
        if (!descending) {
          while (compare(e[size_t(i)], pivot, pivotText) < 0) ++i;
          while (compare(e[size_t(j)], pivot, pivotText) > 0) --j;
        } else {
          while (compare(e[size_t(i)], pivot, pivotText) > 0) ++i;
          while (compare(e[size_t(j)], pivot, pivotText) < 0) --j;
        }
        if (i <= j) {
          std::swap(e[size_t(i)], e[size_t(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (j - l < r - i) {
        if (i < r) stack.emplace_back(i, r);
        r = j;
      } else {
        if (l < j) stack.emplace_back(l, j);
        l = i;
      }
    }
  }
  for (size_t k = 0; k < n; ++k) order[size_t(low) + k] = e[k].record;
}

SortRequest SortRequestFor(const UserStore& s, const ConfigSettings& cfg, uint64_t keyLimit) {
  SortRequest q;
  q.userPath = s.userPath;
  q.primary = s.sortPrimary;
  q.secondary = s.sortSecondary;
  q.primaryDescending = cfg.bytes[ConfigSettings::kSort1Descending] != 0;
  q.secondaryDescending = cfg.bytes[ConfigSettings::kSort2Descending] != 0;
  q.keyLimit = keyLimit;
  return q;
}

namespace {

// Keys of a file of up to kSortTextRecords records holding up to this many
// characters together are sorted as texts: about 30 bytes a record besides.
constexpr uint64_t kTextSortBytes = 4'000'000;

// The steps of QuickSortKeys over ranks: a rank beside each order entry,
// moved with it. Ranks order as the folded texts do and are equal exactly
// where they are, so every comparison, every swap and so the order reached
// are the same as over the texts.
void QuickSortRanks(std::vector<uint32_t>& order, std::vector<uint32_t>& rank, int64_t low,
                    int64_t high, bool descending) {
  if (low >= high) return;
  std::vector<std::pair<int64_t, int64_t>> stack;
  stack.reserve(64);
  stack.emplace_back(low, high);
  while (!stack.empty()) {
    auto [l, r] = stack.back();
    stack.pop_back();
    while (l < r) {
      int64_t i = l, j = r;
      const uint32_t pivot = rank[size_t((l + r) / 2)];
      do {
        if (!descending) {
          while (rank[size_t(i)] < pivot) ++i;
          while (rank[size_t(j)] > pivot) --j;
        } else {
          while (rank[size_t(i)] > pivot) ++i;
          while (rank[size_t(j)] < pivot) --j;
        }
        if (i <= j) {
          std::swap(order[size_t(i)], order[size_t(j)]);
          std::swap(rank[size_t(i)], rank[size_t(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (j - l < r - i) {
        if (i < r) stack.emplace_back(i, r);
        r = j;
      } else {
        if (l < j) stack.emplace_back(l, j);
        l = i;
      }
    }
  }
}

// Record 1 on: the records of the file in blocks, each handed to `step`.
// Records of the common length are read straight into place; longer ones
// are copied out of the block. False when a termination signal came first.
template <class Step>
bool EachRecord(const std::string& path, uint32_t records, int64_t L, Progress& progress,
                Step step) {
  fs::File f(path, fs::Mode::kRead);
  const int64_t perBlock = std::max<int64_t>(1, kBlockBytes / L);
  const bool direct = L == UserRecord::kSize;
  static_assert(sizeof(UserRecord) == UserRecord::kSize);
  std::vector<UserRecord> recs(direct ? size_t(std::min<int64_t>(perBlock, records)) : 1);
  std::vector<uint8_t> block(direct ? 0 : size_t(std::min<int64_t>(perBlock, records) * L));
  for (int64_t first = 1; first < int64_t(records);) {
    if (progress.TerminationPending()) return false;
    const int64_t count = std::min<int64_t>(perBlock, int64_t(records) - first);
    void* into = direct ? static_cast<void*>(recs.data()) : block.data();
    f.ReadExact(first * L, into, size_t(count * L));
    for (int64_t k = 0; k < count; ++k) {
      if (!direct) std::memcpy(recs[0].bytes.data(), block.data() + k * L, UserRecord::kSize);
      if (!step(uint32_t(first + k), recs[direct ? size_t(k) : 0])) return true;
    }
    first += count;
  }
  f.Close();
  return true;
}

void FoldedKey(int key, const UserRecord& rec, std::string& out) {
  out.clear();
  AppendKeyText(key, rec, out);
  for (char& c : out) c = Fold(c);
}

}  // namespace

SortResult BuildSortOrder(const SortRequest& q, Progress& progress) {
  progress.PhaseBegins(Phase::kSort);
  SortResult result;
  // Counted afresh: the host may have added users since the last count.
  UserStore scratch;
  const int32_t highest = CountRecords(scratch, q.userPath);
  const int64_t L = scratch.recordLength;
  const uint32_t records = uint32_t(highest + 1);
  result.recordLength = int32_t(L);
  if (q.primary <= kNoSort || q.primary >= kSortKeyCount) {
    result.order = FileOrder(records);
    return result;
  }
  const bool secondary =
      q.secondary > kNoSort && q.secondary < kSortKeyCount && q.secondary != q.primary;
  KeyMergeOptions runs;
  runs.runPath = fs::BesideRealFile(q.userPath, kSortRunExtension);
  runs.bufferBytes = q.mergeBufferBytes;
  std::string a, b;
  auto refuse = [&](Refusal why) {
    result.order = FileOrder(records);
    return Refuse(std::move(result), why, progress);
  };

  bool exact = records <= q.exactRecords;
  // A small file's keys are held as texts and sorted as they are: the same
  // order as through the ranks, without the merge's extra steps.
  if (exact && records <= q.textRecords) {
    SortKeyTable primaryKeys, secondaryKeys;
    primaryKeys.Reserve(records, 0);
    primaryKeys.AddText("");  // record 0 never moves
    if (secondary) {
      secondaryKeys.Reserve(records, 0);
      secondaryKeys.AddText("");
    }
    bool fits = true;
    const bool read =
        EachRecord(q.userPath, records, L, progress, [&](uint32_t n, const UserRecord& rec) {
          primaryKeys.Add(q.primary, rec);
          if (secondary) secondaryKeys.Add(q.secondary, rec);
          if (primaryKeys.totalBytes() > q.keyLimit) exact = false;
          if (!exact || primaryKeys.totalBytes() + secondaryKeys.totalBytes() > kTextSortBytes)
            return fits = false;
          progress.RecordStep(Phase::kSort, n);
          return true;
        });
    if (!read) return refuse(Refusal::kTerminated);
    if (fits) {
      result.order = FileOrder(records);
      const int64_t last = int64_t(records) - 1;
      QuickSortKeys(primaryKeys, result.order, 1, last, q.primaryDescending);
      if (secondary) {
        // Runs of one primary key (case does not count) get the secondary order.
        for (int64_t i = 1; i <= last;) {
          const std::string_view run = primaryKeys.Key(result.order[size_t(i)]);
          int64_t j = i;
          while (j < last && primaryKeys.Key(result.order[size_t(j + 1)]) == run) ++j;
          if (j > i) QuickSortKeys(secondaryKeys, result.order, i, j, q.secondaryDescending);
          i = j + 1;
        }
      }
      return result;
    }
    // Keys too long to hold as texts: a file over the key limit goes to the
    // merge below, others to the ranks.
  }
  // Without a secondary key the merge that ranks the primary keys is the
  // very merge of the order above the bound when it runs in the primary's
  // direction: a file found over the key limit then takes its order from it
  // rather than from a second reading of every record.
  const bool oneMerge = !secondary;
  bool merged = false;
  if (exact) {
    // Each record's rank among the keys in ascending order; the directions
    // are the quicksort's. About 8 bytes a record (12 with a secondary key).
    auto rank = [&](int key, std::vector<uint32_t>& ranks, bool count) {
      const bool whole = count && oneMerge;
      KeyMergeOptions options = runs;
      options.firstDescending = whole && q.primaryDescending;
      // The primary key's merge runs while nothing else is held: twice the
      // buffer, so half the runs to merge.
      if (count) options.bufferBytes *= 2;
      KeyMerge merge(options);
      uint64_t characters = 0;
      bool fits = true;
      const bool read =
          EachRecord(q.userPath, records, L, progress, [&](uint32_t n, const UserRecord& rec) {
            FoldedKey(key, rec, a);
            characters += a.size();
            if (count && fits && characters > q.keyLimit) {
              fits = false;
              if (!whole) return false;
            }
            merge.Add(n, a);
            if (count) progress.RecordStep(Phase::kSort, n);
            return true;
          });
      if (!read) return std::optional<bool>();
      if (!fits) {
        if (whole) {
          result.order.reserve(records);
          result.order.push_back(0);  // record 0 never moves
          merge.Finish(
              [&](uint32_t n, std::string_view, std::string_view) { result.order.push_back(n); });
          merged = true;
        }
        return std::optional<bool>(false);
      }
      ranks.assign(records, 0);
      uint32_t r = 0;
      std::string last;
      bool any = false;
      merge.Finish([&](uint32_t n, std::string_view text, std::string_view) {
        if (any && text != last) ++r;
        if (!any || text != last) last.assign(text);
        any = true;
        ranks[n] = r;
      });
      // A merge in descending order counted its ranks from the greatest key.
      if (options.firstDescending)
        for (uint32_t n = 1; n < records; ++n) ranks[n] = r - ranks[n];
      return std::optional<bool>(true);
    };
    std::vector<uint32_t> ranks, secondaryRanks;
    const std::optional<bool> primaryRanked = rank(q.primary, ranks, true);
    if (!primaryRanked) return refuse(Refusal::kTerminated);
    exact = *primaryRanked;
    if (merged) return result;
    if (exact) {
      if (secondary && !rank(q.secondary, secondaryRanks, false))
        return refuse(Refusal::kTerminated);
      result.order = FileOrder(records);
      const int64_t last = int64_t(records) - 1;
      QuickSortRanks(result.order, ranks, 1, last, q.primaryDescending);
      if (secondary) {
        // Runs of one primary key get the secondary order: the run's ranks
        // give way to the secondary ones once its end is found.
        for (int64_t i = 1; i <= last;) {
          int64_t j = i;
          while (j < last && ranks[size_t(j + 1)] == ranks[size_t(i)]) ++j;
          if (j > i) {
            for (int64_t k = i; k <= j; ++k) ranks[size_t(k)] = secondaryRanks[result.order[size_t(k)]];
            QuickSortRanks(result.order, ranks, i, j, q.secondaryDescending);
          }
          i = j + 1;
        }
      }
      return result;
    }
  }

  // Above the bound: one merge of both keys, each in its direction, while
  // nothing else is held (twice the buffer).
  runs.firstDescending = q.primaryDescending;
  runs.bufferBytes *= 2;
  runs.secondDescending = q.secondaryDescending;
  KeyMerge merge(runs);
  const bool read =
      EachRecord(q.userPath, records, L, progress, [&](uint32_t n, const UserRecord& rec) {
        FoldedKey(q.primary, rec, a);
        if (secondary) FoldedKey(q.secondary, rec, b);
        merge.Add(n, a, secondary ? std::string_view(b) : std::string_view());
        progress.RecordStep(Phase::kSort, n);
        return true;
      });
  if (!read) return refuse(Refusal::kTerminated);
  result.order.reserve(records);
  result.order.push_back(0);  // record 0 never moves
  merge.Finish([&](uint32_t n, std::string_view, std::string_view) { result.order.push_back(n); });
  return result;
}

void InstallSortOrder(UserStore& s, const SortResult& r) {
  if (r.recordLength > 0) {
    s.recordLength = r.recordLength;
    s.highestRecord = int32_t(r.order.size()) - 1;
  }
  if (!r.ran() || s.sortPrimary <= 0) {
    SortOff(s);
    return;
  }
  s.sortOrder.assign(r.order.begin(), r.order.end());
}

}  // namespace tav::maint
