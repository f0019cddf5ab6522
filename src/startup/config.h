#pragma once
// TAV.CFG: one 2050-byte record, read whole at start and written whole on
// request. Bytes the program does not interpret go back exactly as read.
#include <string>
#include <string_view>

#include "startup/config_state.h"
#include "startup/host_tables.h"

namespace tav {

// Reads the first 2050 bytes of the file into cfg.bytes (a shorter file
// leaves the missing bytes as they were, zero at start) and takes the live
// copies: the scheme only while cfg.colorScheme is still -1 (no /b), the date
// format, the sound character (the bell when its byte is 7, else a blank),
// and the password display when byte 643 is 1.
// A file that cannot be opened or read throws Failure.
void LoadConfig(ConfigSettings& cfg, std::string_view cfgPath);

// Folds the live copies into the record and writes its 2050 bytes at the
// start of cfgPath (created when missing; a longer file keeps its bytes past
// 2050, nothing is truncated). Clears configModified. Returns the message
// the caller shows: cfgPath + " saved!". Throws Failure when it cannot write.
std::string SaveConfig(ConfigSettings& cfg, std::string_view cfgPath);

// The per-class level list and the class count of the record, refreshed from
// the access-class table at every start.
void RefreshClassLevels(ConfigSettings& cfg, const HostTables& tables);

// Typed views of the record's fields (slot 0..48, key 0..31).
int32_t PurgeCalls(const ConfigSettings& cfg, int slot);
void SetPurgeCalls(ConfigSettings& cfg, int slot, int32_t v);
int32_t PurgeDays(const ConfigSettings& cfg, int slot);
void SetPurgeDays(ConfigSettings& cfg, int slot, int32_t v);
void SetGlobalClassSelect(ConfigSettings& cfg, int slot, int16_t v);
int16_t GlobalKeyAction(const ConfigSettings& cfg, int key);
void SetGlobalKeyAction(ConfigSettings& cfg, int key, int16_t v);
// The 20 raw bytes of key label k (NUL- or blank-padded as stored).
std::string KeyLabel20(const ConfigSettings& cfg, int key);
void SetKeyLabel20(ConfigSettings& cfg, int key, std::string_view label);  // cut/NUL-padded
// The log file name up to its first NUL (empty = no log).
std::string LogFileName(const ConfigSettings& cfg);

}  // namespace tav
