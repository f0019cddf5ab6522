#pragma once
// The prompt box, the message box and the restore-mode banner.
#include <string>
#include <string_view>

#include "screen/app.h"

namespace tav {

// Shows the prompt box of a code (case-sensitive):
//  questions "A", "C", "M", "P", "R" wait for Enter/Y (-> "Y"), N (-> "N") or
//  Esc (-> "E"); after "A", "C", "M" rows 13-16 are repainted (region 11);
//  "P" and "R" leave the box for the caller.
//  progress/input codes "G", "L", "p", "S", "s", "U", "V" draw the box and
//  return "" at once; the caller repaints rows 13-16 later.
std::string PromptBox(App& app, char code);

// Fits a message to the 52 columns of the message box: longer ones lose their
// directory part (up to the last "\" or "/") or are cut; shorter ones are
// centred (halves of the odd blank go to the even neighbour).
std::string FitMessage(std::string_view message);

// The message box over the description pane. seconds 100 only removes the
// box (repaints the pane); 99 draws it with the "Log File Name:" label and
// returns at once. Otherwise it rings the bell when beep > 0 and sound is on,
// waits `seconds` for a key (message receives it upper-cased, or "") and
// removes the box.
void MessageBox(App& app, std::string& message, int beep, float seconds);
// The same for a message that is only shown; returns the key that closed it.
std::string ShowMessage(App& app, std::string_view message, int beep = 1, float seconds = 3);

// Rows 18-20: the restore-mode banner; greys the legend once (legendGreyed).
void ShowRestoreModeBanner(App& app);

}  // namespace tav
