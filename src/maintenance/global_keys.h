#pragma once
// Global keys processing: the key actions of the key settings applied to
// every user of the selected access classes, in place in the user file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "maintenance/progress.h"
#include "maintenance/results.h"
#include "startup/config_state.h"
#include "startup/host_tables.h"
#include "userfile/user_store_state.h"

namespace tav::maint {

// What one key action does: 1 sets the key, 2 clears it, anything else
// leaves it alone.
enum KeyAction : int16_t { kKeyUnchanged = 0, kKeySet = 1, kKeyClear = 2 };

struct GlobalKeysRequest {
  std::string base;              // user file path without ".BBS" (host path)
  std::vector<uint16_t> levels;  // Priv values of the selected classes
  std::array<int16_t, 32> actions{};  // per key k (bit k of Keys)
};

// The request for the store's user file from the configuration's class
// selections (a slot is selected when its value is above 0) and key actions,
// with the levels of the access-class table (at most 49 slots).
GlobalKeysRequest GlobalKeysRequestFor(const UserStore& s, const ConfigSettings& cfg,
                                       const HostTables& tables);

// True when a run could change anything: a class is selected and some key
// has action 1 or 2.
bool HasKeyWork(const GlobalKeysRequest& request);

// The Keys value a record of a selected class ends with.
uint32_t ApplyKeyActions(uint32_t keys, const std::array<int16_t, 32>& actions);

// Opens the user file once and visits every record it holds at the start of
// the run (length / L, in file order, whatever view is in force; records
// appended during the run are left for the next one). A record whose Priv is
// a selected level and whose Keys change gets just its four Keys bytes
// stored, read and changed in one go, so whatever else the BBS changes in
// that record meanwhile survives; no other byte of the file is written. When
// any record changed, base + ".IDX" is deleted once at the end.
//
// The file is gone through a window of a few megabytes of a shared mapping
// at a time (positioned reads and four-byte writes where the system cannot
// map it). A store changes the page cache as a positioned write does, and
// nothing is flushed for either: the kernel writes the pages back, a killed
// run leaves each record it reached processed and the rest as they were, and
// a Keys value, one aligned word, is never left half old, half new. A file
// cut short under the run (before a window, or under it: the fault is
// caught) ends it at the new end: records it no longer holds whole are
// neither counted nor left changed.
//
// Refused with kBusy (detail: the user file's path) while another tav holds
// the whole-file lock. File failures throw Failure (a missing user file
// Failure(kOpen)); records already written stay written, each one whole.
GlobalKeysResult ProcessKeySettings(const GlobalKeysRequest& request, Progress& progress);

}  // namespace tav::maint
