#include "startup/config.h"

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/le.h"

namespace tav {

namespace {
uint16_t GetU16(const ConfigSettings& c, int off) { return le::U16(&c.bytes[off]); }
void PutU16(ConfigSettings& c, int off, uint16_t v) { le::PutU16(&c.bytes[off], v); }
int32_t GetS32(const ConfigSettings& c, int off) { return int32_t(le::U32(&c.bytes[off])); }
void PutS32(ConfigSettings& c, int off, int32_t v) { le::PutU32(&c.bytes[off], uint32_t(v)); }
void CheckIndex(int i, int count) {
  if (i < 0 || i >= count) throw Failure(Fail::kInternal, "configuration index out of range");
}
}  // namespace

void LoadConfig(ConfigSettings& cfg, std::string_view cfgPath) {
  fs::File f(cfgPath, fs::Mode::kRead);
  // A shorter file gives what it has; the rest of the record keeps its
  // defaults, and a live copy whose byte is missing keeps its start-up value.
  // Bytes past 2050 are not read.
  const size_t got = f.ReadAt(0, cfg.bytes.data(), cfg.bytes.size());
  f.Close();
  auto present = [got](int off) { return size_t(off) < got; };
  if (cfg.colorScheme == -1 && present(ConfigSettings::kColorScheme))
    cfg.colorScheme = cfg.bytes[ConfigSettings::kColorScheme];
  if (present(ConfigSettings::kDateFormat)) cfg.dateFormat = cfg.bytes[ConfigSettings::kDateFormat];
  if (present(ConfigSettings::kShowPassword) && cfg.bytes[ConfigSettings::kShowPassword] == 1)
    cfg.showPassword = true;
  // The sound character is printed after every alarm: only the bell or a
  // blank may come of it, never a stray letter or control byte.
  if (present(ConfigSettings::kSoundChar))
    cfg.soundChar = cfg.bytes[ConfigSettings::kSoundChar] == 7 ? '\a' : ' ';
}

std::string SaveConfig(ConfigSettings& cfg, std::string_view cfgPath) {
  cfg.bytes[ConfigSettings::kDateFormat] = uint8_t(cfg.dateFormat);
  // /b leaves colorScheme at 0 (Mono), which a save then writes.
  cfg.bytes[ConfigSettings::kColorScheme] = uint8_t(cfg.colorScheme < 0 ? 0 : cfg.colorScheme);
  cfg.bytes[ConfigSettings::kSoundChar] = cfg.soundChar == 7 ? 7 : ' ';
  cfg.bytes[ConfigSettings::kShowPassword] = cfg.showPassword ? 1 : 0;
  // Written in place: a longer file keeps its bytes past 2050.
  fs::File f(cfgPath, fs::Mode::kWrite);
  f.WriteAt(0, cfg.bytes.data(), cfg.bytes.size());
  f.Close();
  cfg.configModified = false;
  return cp437::ShownName(cfgPath) + " saved!";
}

void RefreshClassLevels(ConfigSettings& cfg, const HostTables& tables) {
  const int n = int(tables.classTable.size());
  for (int i = 0; i < n && i < 49; ++i)
    PutU16(cfg, ConfigSettings::kClassLevel + 2 * i, tables.classTable[i].level);
  PutU16(cfg, ConfigSettings::kLastClassIndex, uint16_t(int16_t(n - 1)));
}

int32_t PurgeCalls(const ConfigSettings& cfg, int slot) {
  CheckIndex(slot, 49);
  return GetS32(cfg, ConfigSettings::kPurgeCalls + 4 * slot);
}
void SetPurgeCalls(ConfigSettings& cfg, int slot, int32_t v) {
  CheckIndex(slot, 49);
  PutS32(cfg, ConfigSettings::kPurgeCalls + 4 * slot, v);
}
int32_t PurgeDays(const ConfigSettings& cfg, int slot) {
  CheckIndex(slot, 49);
  return GetS32(cfg, ConfigSettings::kPurgeDays + 4 * slot);
}
void SetPurgeDays(ConfigSettings& cfg, int slot, int32_t v) {
  CheckIndex(slot, 49);
  PutS32(cfg, ConfigSettings::kPurgeDays + 4 * slot, v);
}
void SetGlobalClassSelect(ConfigSettings& cfg, int slot, int16_t v) {
  CheckIndex(slot, 49);
  PutU16(cfg, ConfigSettings::kGlobalClassSelect + 2 * slot, uint16_t(v));
}
int16_t GlobalKeyAction(const ConfigSettings& cfg, int key) {
  CheckIndex(key, 32);
  return int16_t(GetU16(cfg, ConfigSettings::kGlobalKeyAction + 2 * key));
}
void SetGlobalKeyAction(ConfigSettings& cfg, int key, int16_t v) {
  CheckIndex(key, 32);
  PutU16(cfg, ConfigSettings::kGlobalKeyAction + 2 * key, uint16_t(v));
}
std::string KeyLabel20(const ConfigSettings& cfg, int key) {
  CheckIndex(key, 32);
  return std::string(reinterpret_cast<const char*>(&cfg.bytes[ConfigSettings::kKeyLabels + 20 * key]),
                     20);
}
void SetKeyLabel20(ConfigSettings& cfg, int key, std::string_view label) {
  CheckIndex(key, 32);
  for (int i = 0; i < 20; ++i)
    cfg.bytes[ConfigSettings::kKeyLabels + 20 * key + i] =
        i < int(label.size()) ? uint8_t(label[i]) : 0;
}
std::string LogFileName(const ConfigSettings& cfg) {
  std::string s;
  for (int i = 0; i < 52; ++i) {
    uint8_t b = cfg.bytes[ConfigSettings::kLogFileName + i];
    if (b == 0) break;
    s.push_back(char(b));
  }
  return s;
}

}  // namespace tav
