// Every field of the 460-byte record sits at its offset, little-endian, and
// touches no other byte.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "userfile/user_record.h"

namespace tav {
namespace {

// One field of the record with its expected place. The accessors are wrapped in functions so that
// a single loop can test fields whose getters return different types.
struct FieldCase {
  const char* name;
  int offset;
  int width;
  std::function<void(UserRecord&)> set;  // stores the pattern 0xD4C3B2A1 cut to the width
  std::function<uint64_t(const UserRecord&)> get;
  // The getter sign-extends the pattern (its top bit is set at every width).
  std::function<bool(const UserRecord&)> negative;
};

// The cast to the getter's own type cuts the pattern to the field: two bytes keep 0xB2A1, one byte
// keeps 0xA1. Widening to int64_t then gives a negative number only if that type is signed.
#define NUM(F, off, w)                                                      \
  FieldCase {                                                               \
    #F, off, w, [](UserRecord& r) { r.Set##F(decltype(r.F())(0xD4C3B2A1u)); }, \
        [](const UserRecord& r) { return uint64_t(uint32_t(r.F())); },       \
        [](const UserRecord& r) { return int64_t(r.F()) < 0; }               \
  }
// A text has no numeric value to compare, so its getter reports 1 when the whole field reads back
// as written and 0 otherwise.
#define TXT(F, off, w)                                                          \
  FieldCase {                                                                   \
    #F, off, w, [](UserRecord& r) { r.Set##F(std::string(w, char(0xA1))); },   \
        [](const UserRecord& r) { return uint64_t(r.F() == std::string(w, char(0xA1))); }, \
        [](const UserRecord&) { return false; }                                 \
  }

const FieldCase kFields[] = {
    TXT(Name, 0, 36),        TXT(City, 36, 36),          TXT(Alias, 72, 21),
    TXT(Phone, 93, 15),      NUM(LastReadSlot, 108, 2),  TXT(Password, 112, 16),
    NUM(CallTot, 128, 2),    NUM(HelpLvl, 130, 1),       NUM(VidMode, 133, 1),
    NUM(Nulls, 134, 1),      NUM(Bits, 135, 1),          NUM(DobYear, 136, 2),
    NUM(Bits2, 138, 2),      NUM(ClassWord, 140, 2),     TXT(DataPhone, 142, 19),
    NUM(RecLen20, 161, 1),   NUM(TimeTdy, 162, 2),       NUM(Status, 164, 2),
    NUM(MsgW, 166, 4),       NUM(MsgR, 170, 4),          NUM(ScrW, 174, 1),
    NUM(ScrL, 175, 1),       NUM(MtxCrd, 176, 2),        NUM(MtxDbt, 178, 2),
    NUM(ExpireClass, 180, 2), NUM(ExpireDate, 182, 4),   NUM(ExpireMinutes, 186, 4),
    NUM(ExpireFlags, 190, 1), NUM(Sex, 191, 1),          NUM(LCall, 192, 4),
    NUM(Keys, 196, 4),       NUM(Lang, 200, 1),          NUM(FilTran, 201, 1),
    NUM(UpKb, 202, 4),       NUM(DnKb, 206, 4),          NUM(DnKbToday, 210, 4),
    NUM(CallTdy, 232, 2),    NUM(FilComp, 234, 1),       NUM(ExtOffset, 236, 4),
    NUM(FCall, 240, 4),      NUM(LPWChg, 244, 4),        NUM(UpFiles, 248, 4),
    NUM(DnFiles, 252, 4),    NUM(DnFilesToday, 256, 4),  NUM(TimeCrd, 260, 2),
    TXT(MsgArea, 262, 64),   TXT(FilArea, 326, 64),      NUM(DobDay, 390, 1),
    NUM(DobMonth, 391, 1),   NUM(PCrd, 392, 4),          NUM(PDbt, 396, 4),
    NUM(LastFileScanDate, 400, 4), NUM(Priv, 404, 2),
};

// The s16 and s32 fields; every other number is unsigned.
const std::set<std::string> kSigned = {"Status", "MsgW",   "MsgR",    "ExpireMinutes",
                                       "UpKb",   "DnKb",   "DnKbToday", "ExtOffset",
                                       "UpFiles", "DnFiles", "DnFilesToday", "PCrd",
                                       "PDbt"};

// Sets one field at a time in a fresh record and checks all of its bytes, so a setter that is
// misplaced, too wide or in the wrong byte order fails at the exact byte.
TEST(UserRecordLayout, EveryFieldAtItsOffsetAndNowhereElse) {
  // The pattern as it lies in the file, lowest byte first. The four bytes differ, so a swapped
  // order cannot pass.
  const uint8_t pattern[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  for (const FieldCase& f : kFields) {
    SCOPED_TRACE(f.name);
    UserRecord r;
    f.set(r);
    for (int i = 0; i < UserRecord::kSize; ++i) {
      bool inside = i >= f.offset && i < f.offset + f.width;
      // The widest number has 4 bytes and the narrowest text has 15, so the width alone tells them
      // apart.
      bool text = f.width > 4;  // every text field is wider than a number
      uint8_t want = !inside ? 0 : text ? 0xA1 : pattern[i - f.offset];
      ASSERT_EQ(r.bytes[size_t(i)], want) << "byte " << i;
    }
    // The getter reads back what was stored.
    if (f.width <= 4) {
      // For Status the getter gives 0xFFFFB2A1 after sign extension; the mask 0xFFFF leaves the
      // stored 0xB2A1.
      const uint64_t mask = (uint64_t(1) << (8 * f.width)) - 1;  // signed fields sign-extend
      EXPECT_EQ(f.get(r) & mask, uint64_t(0xD4C3B2A1u) & mask);
    } else {
      EXPECT_EQ(f.get(r), 1u);
    }
    EXPECT_EQ(f.negative(r), kSigned.count(f.name) == 1) << "signedness";
  }
}

// Marks the bytes each table entry claims; a byte claimed twice fails at once, with the name of
// the second field.
TEST(UserRecordLayout, FieldsDoNotOverlapAndReservedBytesAreFree) {
  std::array<int, UserRecord::kSize> owner{};
  for (const FieldCase& f : kFields)
    for (int i = f.offset; i < f.offset + f.width; ++i) {
      ASSERT_EQ(owner[size_t(i)], 0) << f.name << " overlaps at " << i;
      owner[size_t(i)] = 1;
    }
  // The reserved areas by their first and last bytes; 235 is an area of a single byte.
  for (int reserved : {110, 111, 131, 132, 214, 231, 235, 406, 459})
    EXPECT_EQ(owner[size_t(reserved)], 0) << reserved;
}

TEST(UserRecordLayout, SignedFieldsAndTextPadding) {
  UserRecord r;
  r.SetStatus(-2);
  // Read as an unsigned word, the same two bytes show that -2 is stored in two's complement.
  EXPECT_EQ(r.U16(164), 0xFFFE);
  EXPECT_EQ(r.Status(), -2);
  r.SetExtOffset(-1);
  EXPECT_EQ(r.ExtOffset(), -1);
  r.SetName("Al");
  // Short texts are filled with NULs, not blanks: 2 letters and 34 NULs make the 36 bytes of the
  // name.
  EXPECT_EQ(r.Name(), std::string("Al") + std::string(34, '\0'));
  r.SetName(std::string(40, 'x'));  // cut to the width: City stays clear
  EXPECT_EQ(r.Name(), std::string(36, 'x'));
  EXPECT_EQ(r.bytes[36], 0);
}

}  // namespace
}  // namespace tav
