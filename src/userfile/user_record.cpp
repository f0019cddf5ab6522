/*
 * Turns the shared field list into spans, by which MergeEdits takes a changed field whole, and
 * stores fixed-width text.
 */
#include "userfile/user_record.h"

#include <algorithm>
#include <cstring>

namespace tav {
namespace {

#define TAV_TEXT(off, w, name) FieldSpan{off, w},
#define TAV_NUM(off, T, GetFn, SetFn, name) FieldSpan{off, int(sizeof(T))},
constexpr FieldSpan kFields[] = {
#include "userfile/user_record_fields.inc"
};

}  // namespace

std::span<const FieldSpan> RecordFields() { return kFields; }

void UserRecord::SetRaw(int off, int width, std::string_view v) {
  size_t n = std::min<size_t>(v.size(), size_t(width));
  std::memcpy(&bytes[off], v.data(), n);
  // Clears the tail of a longer old value: 3 bytes into width 8 zero the last 5.
  std::memset(&bytes[off + n], 0, size_t(width) - n);
}

}  // namespace tav
