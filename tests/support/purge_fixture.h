#pragma once
// A bed for purge runs: a temporary directory holding the user file and its
// companions, the purge's input naming them, a fixed clock and a log file.
//
//   dir/USER.BBS, .EXT, .PRG ...   base = dir + "/USER"
//   dir/ACTIVE*.BBS                the system path is dir + "/"
//   dir/MSGAREA.DAT                message areas (when a test writes them)
//   dir/Dats/                      the tag directory
//   dir/TAV.LOG                    the log
//   classes: Twit 5 (purged below 10 calls), New 10 (after 30 days),
//            Regular 30 (below 5 calls and after 60 days), Sysop 100 (off)
//   today: 2024-06-15 12:00:00
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/doubles.h"
#include "maintenance/log.h"
#include "maintenance/purge.h"
#include "platform/clock.h"
#include "support/run_binary.h"
#include "userfile/user_record.h"

namespace tav::fixture {

// The stamp of a date at noon (the time does not matter to the purge).
uint32_t DateStamp(int year, int month, int day);

// A user of `priv` with the slot, status, calls and last call given; the
// other fields as MakeUser sets them.
UserRecord PurgeUser(std::string_view name, uint16_t slot, uint16_t priv, int16_t status = 0,
                     uint16_t calls = 100, uint32_t lastCall = DateStamp(2024, 6, 1),
                     int recordLength = 460);

class PurgeBed {
 public:
  PurgeBed();
  TempDir dir;
  std::string base;
  std::string logPath;
  FakeClock clock;
  maint::PurgeInput input;

  std::string Path(std::string_view name) const { return dir.path() + "/" + std::string(name); }
  void WriteUsers(const std::vector<UserRecord>& users, int recordLength = 460,
                  std::string_view trailing = "");
  // Every file of the directory and of the tag directory, name -> bytes.
  std::map<std::string, std::string> Files() const;
  // One purge with the log at logPath (or none when logPath is empty).
  maint::PurgeResult Run(maint::Progress& progress);
  maint::PurgeResult Run();
};

}  // namespace tav::fixture
