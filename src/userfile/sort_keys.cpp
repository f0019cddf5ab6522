#include "userfile/sort_keys.h"

namespace tav {
namespace {

constexpr bool RowsHoldTheirKeysInOrder() {
  for (int n = 0; n < kSortKeyCount; ++n)
    if (kSortKeys[n].key != n) return false;
  return true;
}

constexpr bool LabelsShowTheirLetters() {
  for (const SortKeyRow& r : kSortKeys) {
    int length = 0;
    while (r.label[length] != '\0') ++length;
    if (length != 9 || r.hot < 0 || r.hot >= length || r.label[r.hot] != r.letter) return false;
    if (r.letter >= 'a' && r.letter <= 'z') return false;
  }
  return true;
}

constexpr bool LettersAreDistinct() {
  for (int a = 0; a < kSortKeyCount; ++a)
    for (int b = a + 1; b < kSortKeyCount; ++b)
      if (kSortKeys[a].letter == kSortKeys[b].letter) return false;
  return true;
}

static_assert(RowsHoldTheirKeysInOrder(), "row n of kSortKeys must be key number n");
static_assert(LabelsShowTheirLetters(),
              "a dialog entry is 9 characters and shows its letter, upper case, at `hot`");
static_assert(LettersAreDistinct(), "each letter selects one key");

}  // namespace

int SortKeyOfLetter(char c) {
  for (const SortKeyRow& r : kSortKeys)
    if (r.letter == c) return r.key;
  return -1;
}

}  // namespace tav
