#pragma once
// A value in every text, date and setting field of the record screen, the
// same in every test that paints or edits a full record.
#include "userfile/conversions.h"
#include "userfile/user_record.h"

namespace tav::test {

inline uint32_t LocalStamp(int y, int mo, int d, int h, int mi, int s) {
  return LocalTimeToStamp(LocalTime{y, mo, d, h, mi, s});
}

inline void FillShownFields(UserRecord& r) {
  auto Stamp = LocalStamp;
  r.SetName("Anna Brandt");
  r.SetCity("Bremen");
  r.SetAlias("annab");
  r.SetPhone("0421-555");
  r.SetDataPhone("0421-556");
  r.SetPassword("secret");
  r.SetLPWChg(Stamp(2023, 3, 4, 10, 0, 0));
  r.SetNulls(7);
  r.SetPriv(30);
  r.SetLang(1);
  r.SetHelpLvl(4);
  r.SetVidMode(1);
  r.SetFilArea("Files of the week and more");
  r.SetFilComp(1);
  r.SetDobDay(9);
  r.SetDobMonth(11);
  r.SetDobYear(1970);
  r.SetSex(2);
  r.SetMsgArea("General chatter area");
  r.SetFilTran(1);
  r.SetFCall(Stamp(2020, 1, 2, 3, 4, 6));
  r.SetLCall(Stamp(2024, 5, 6, 7, 8, 10));
}

}  // namespace tav::test
