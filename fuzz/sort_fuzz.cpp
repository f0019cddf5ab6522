// Sort keys and the sort. Key texts of arbitrary records hold no trailing
// blank; CompareSortKeys is an order; QuickSortKeys and a whole
// BuildSortOrder over a user file give a permutation of the records with
// record 0 first, sorted under the comparison (within each run of equal
// primary keys by the secondary key).
//
// Input: mode, primary, secondary, directions, record length, then the
// records' bytes (each record's 460-byte image taken from the input in
// turn, the rest zero).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "maintenance/sort_order.h"
#include "platform/errors.h"
#include "support/user_fixture.h"
#include "userfile/user_store.h"

namespace {

using namespace tav;
using namespace tav::maint;

void CheckPermutation(const std::vector<uint32_t>& order, size_t n) {
  TAV_FUZZ_CHECK(order.size() == n);
  std::vector<bool> seen(n);
  for (uint32_t r : order) {
    TAV_FUZZ_CHECK(r < n && !seen[r]);
    seen[r] = true;
  }
  TAV_FUZZ_CHECK(n == 0 || order[0] == 0);
}

int Dir(int c, bool descending) { return descending ? -c : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.U8();
  const int primary = in.U8() % kSortKeyCount, secondary = in.U8() % kSortKeyCount;
  const uint8_t dirs = in.U8();
  const bool pDesc = dirs & 1, sDesc = dirs & 2;

  std::vector<UserRecord> recs;
  while (in.left() > 0 && recs.size() < 200) {
    UserRecord r;
    const std::string b = in.Bytes(UserRecord::kSize);
    std::copy(b.begin(), b.end(), r.bytes.begin());
    r.SetRecLen20(23);
    recs.push_back(r);
  }
  if (recs.empty()) recs.emplace_back();

  for (int k = 0; k < kSortKeyCount; ++k) {
    const std::string t = SortKeyText(k, recs.back());
    TAV_FUZZ_CHECK(t.empty() || t.back() != ' ');
    if (k == 0) TAV_FUZZ_CHECK(t.empty());
  }

  if (!(mode & 1)) {
    // QuickSortKeys over the key texts of the records, record 0 held first.
    SortKeyTable keys;
    for (const UserRecord& r : recs) keys.Add(primary, r);
    for (size_t i = 0; i + 1 < recs.size(); ++i) {
      const std::string_view a = keys.Key(uint32_t(i)), b = keys.Key(uint32_t(i + 1));
      const int ab = CompareSortKeys(a, b), ba = CompareSortKeys(b, a);
      TAV_FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    }
    std::vector<uint32_t> order(recs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    QuickSortKeys(keys, order, 1, int64_t(order.size()) - 1, pDesc);
    CheckPermutation(order, recs.size());
    for (size_t i = 1; i + 1 < order.size(); ++i)
      TAV_FUZZ_CHECK(Dir(CompareSortKeys(keys.Key(order[i]), keys.Key(order[i + 1])), pDesc) <= 0);
    return 0;
  }

  // A whole build over a user file of these records.
  const int L = (mode & 2) ? 500 : 460;
  for (UserRecord& r : recs) r.SetRecLen20(uint8_t(L / 20));
  const std::string path = fuzz::ScratchDir() + "/USER.BBS";
  fixture::WriteUserFile(path, recs, L);
  SortRequest q;
  q.userPath = path;
  q.primary = primary;
  q.secondary = secondary;
  q.primaryDescending = pDesc;
  q.secondaryDescending = sDesc;
  SilentProgress silent;
  SortResult r;
  try {
    r = BuildSortOrder(q, silent);
  } catch (const Failure&) {
    return 0;
  } catch (const BadUserFile&) {
    return 0;
  }
  CheckPermutation(r.order, recs.size());
  if (primary == kNoSort || !r.ran()) {
    for (size_t i = 0; i < r.order.size(); ++i) TAV_FUZZ_CHECK(r.order[i] == i);
    return 0;
  }
  for (size_t i = 1; i + 1 < r.order.size(); ++i) {
    const UserRecord &a = recs[r.order[i]], &b = recs[r.order[i + 1]];
    const int c = Dir(CompareSortKeys(SortKeyText(primary, a), SortKeyText(primary, b)), pDesc);
    TAV_FUZZ_CHECK(c <= 0);
    if (c == 0 && secondary != kNoSort)
      TAV_FUZZ_CHECK(
          Dir(CompareSortKeys(SortKeyText(secondary, a), SortKeyText(secondary, b)), sDesc) <= 0);
  }
  return 0;
}
