#pragma once
// The prompt box and the message box.
#include <string>
#include <string_view>

#include "screen/ui.h"

namespace tav {

// The prompt box's texts, by the code letter each has always had.
enum class PromptCode : char {
  kAppend = 'A',           // " Append New Record?  "
  kSaveConfig = 'C',       // " Save Configuration? "
  kGoto = 'G',             // " Go to Record#:        "
  kPackingLastRead = 'L',  // "   Packing LR Ptrs "
  kMoveTagged = 'M',       // " Move Tagged Users?  "
  kPack = 'P',             // "   Pack User File? "
  kPacking = 'p',          // "  Packing User File "
  kRestore = 'R',          // "  Restore User(s)?  "
  kSearching = 'S',        // "   Searching:          "
  kSorting = 's',          // "   Sorting USer File   "
  kUniqueLastRead = 'U',   // " Getting Unique LR Ptr "
  kSavingSorted = 'V',     // " Saving Sorted File... "
};

// Shows the prompt box of a code:
//  the questions kAppend, kSaveConfig, kMoveTagged, kPack and kRestore wait
//  for Enter/Y (-> "Y"), N (-> "N") or Esc (-> "E"); after kAppend,
//  kSaveConfig and kMoveTagged what the box covered is repainted
//  (Ui::RepaintUnderPrompt); kPack and kRestore leave the box for the caller.
//  The progress and input codes draw the box and return "" at once; the
//  caller repaints rows 13-16 later.
std::string PromptBox(Ui& ui, PromptCode code);

// Fits a message to the 52 columns of the message box: longer ones lose their
// directory part (up to the last "\" or "/") or are cut; shorter ones are
// centred (halves of the odd blank go to the even neighbour).
std::string FitMessage(std::string_view message);

// The message box's special durations (in seconds, as every other wait).
enum MessageSpecial : int {
  kMessageLogLabel = 99,     // draw the box with the "Log File Name:" label, return at once
  kMessageRemoveOnly = 100,  // only remove the box
};

// The message box over the description pane. kMessageRemoveOnly only removes
// the box (Ui::RepaintUnderMessage); kMessageLogLabel draws it with the "Log
// File Name:" label and returns at once. Otherwise it rings the bell when
// beep > 0 and sound is on, waits `seconds` for a key (message receives it
// upper-cased, or "") and removes the box.
void MessageBox(Ui& ui, std::string& message, int beep, float seconds);
// The same for a message that is only shown; returns the key that closed it.
std::string ShowMessage(Ui& ui, std::string_view message, int beep = 1, float seconds = 3);

}  // namespace tav
