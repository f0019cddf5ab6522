// The rules a row of the record form must keep, so that a new row cannot
// quietly paint over another: no two fields or labels share a cell, all of
// them lie inside the frame's border, and no value is wider than its place,
// whatever the record holds.
#include "browser/record_form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "support/screen_fixture.h"

namespace tav {
namespace {

using test::ScreenFixture;

std::string Where(int row, int col) {
  return "(" + std::to_string(row) + ", " + std::to_string(col) + ")";
}

TEST(RecordForm, FieldsAndLabelsNeverShareACell) {
  std::map<std::pair<int, int>, std::string> owner;
  auto take = [&](int row, int col, const std::string& what) {
    EXPECT_TRUE(col >= 2 && col <= 79) << what << " at " << Where(row, col) << " is on the border";
    const auto [it, fresh] = owner.emplace(std::pair{row, col}, what);
    EXPECT_TRUE(fresh) << what << " and " << it->second << " share " << Where(row, col);
  };
  for (const FormField& f : RecordForm()) {
    const std::string name = "the field at " + Where(f.row, f.col);
    for (int r = f.row; r < f.row + f.lines; ++r)
      for (int c = f.col; c < f.col + f.width; ++c) take(r, c, name);
    if (!f.label.text) continue;
    const std::string label = std::string("the label \"") + f.label.text + "\"";
    for (int i = 0; f.label.text[i]; ++i) take(f.row, f.label.col + i, label);
    if (f.label.hot) {
      EXPECT_NE(std::string(f.label.text).find(f.label.hot), std::string::npos) << label;
    }
  }
}

TEST(RecordForm, NoValueIsWiderThanItsPlace) {
  for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF), uint8_t('9')}) {
    ScreenFixture fx(2, 3);
    fx.app.store.rec.bytes.fill(fill);
    fx.app.store.currentRecord = 9'999'999;
    fx.app.store.highestRecord = 99'999'999;
    for (int format : {0, 1, 2}) {
      fx.app.cfg.dateFormat = format;
      for (const FormField& f : RecordForm())
        EXPECT_LE(ValueText(fx.app, f).size(), size_t(f.width))
            << "the field at " << Where(f.row, f.col) << ", bytes " << int(fill);
    }
  }
}

}  // namespace
}  // namespace tav
