#pragma once
// The pop-up list over the middle of the record screen and the field pickers
// built on it (help level, video mode, language, archiver, protocol), plus the
// inline Sex selector of the field edit mode.
#include <cstdint>
#include <string>
#include <vector>

#include "browser/app.h"

namespace tav {

// One entry of a pop-up list.
struct PickerItem {
  std::string label;  // shown in 9 columns (blank-padded or cut)
  char hotKey = ' ';  // compared with the upper-cased key
  int16_t code = 0;   // the value the entry stands for
};

// Runs the pop-up list over items[0..lastIndex]. `selected` is the highlighted
// index on entry and the chosen one on return; `lastRow` is the index of the
// last visible row (cut to 11, so at most 12 rows show); Esc puts `entryIndex`
// back into `selected` and, when `escaped` is given, sets it. Repaints the
// record screen under the pop-up when it closes and returns the code of the
// selected entry.
int16_t ListPicker(App& app, const std::vector<PickerItem>& items, int lastIndex, int& selected,
                   int lastRow, int entryIndex, bool* escaped = nullptr);

// The field pickers: each takes the stored byte, shows the current value at the
// field's place in the editing colours, runs the pop-up, shows the chosen label
// in the value colours, sets recordModified on a real change and returns the
// new byte for the caller to store into the field. A stored value no entry
// matches opens on the first entry (the help level on Novice); Esc returns
// the stored byte and changes nothing in the record, whatever was selected.
uint8_t HelpLevelPicker(App& app, uint8_t stored);  // HelpLvl
// VidMode. Also updates Bits (Rip 0x80, HotKy 0x01) and bitsText in
// app.store; the returned value is the new VidMode.
uint8_t VideoModePicker(App& app, uint8_t stored);
uint8_t LanguagePicker(App& app, uint8_t stored);   // Lang
uint8_t ArchiverPicker(App& app, uint8_t stored);   // FilComp
uint8_t ProtocolPicker(App& app, uint8_t stored);   // FilTran

// In-place choice of the Sex field (0 Unknown, 1 M, 2 F); Esc gives
// the stored code back. The caller stores the result and repaints the field.
uint8_t SexSelector(App& app, uint8_t stored);

}  // namespace tav
