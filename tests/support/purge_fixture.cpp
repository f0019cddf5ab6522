/*
 * Builds a scratch directory with the purge's input pointing into it, runs the purge there and
 * reads the files back for comparison. The constructor sets only paths, classes and the date, so a
 * test first calls WriteUsers, then Run, then Files. Between those steps it may change input,
 * which Run passes on as it stands.
 */
#include "support/purge_fixture.h"

#include <filesystem>

#include "support/user_fixture.h"
#include "userfile/conversions.h"

namespace tav::fixture {

uint32_t DateStamp(int year, int month, int day) {
  return LocalTimeToStamp({year, month, day, 12, 0, 0});
}

UserRecord PurgeUser(std::string_view name, uint16_t slot, uint16_t priv, int16_t status,
                     uint16_t calls, uint32_t lastCall, int recordLength) {
  // MakeUser fills the record first; the setters below then replace its defaults, such as the last
  // call of 2024-01-15.
  UserRecord r = MakeUser(name, recordLength);
  r.SetLastReadSlot(slot);
  r.SetPriv(priv);
  r.SetStatus(status);
  r.SetCallTot(calls);
  r.SetLCall(lastCall);
  return r;
}

PurgeBed::PurgeBed() {
  base = dir / "USER";
  logPath = dir / "TAV.LOG";
  std::filesystem::create_directories(dir / "Dats");
  clock.now = {2024, 6, 15, 12, 0, 0};
  input.base = base;
  input.systemPath = dir.path() + "/";
  input.messageAreaFile = dir / "MSGAREA.DAT";
  input.tagDirectory = dir / "Dats/";
  input.classes = {{5, 1, 10, 0}, {10, 1, 0, 30}, {30, 1, 5, 60}, {100, 0, 0, 0}};
  // This is a copy: a test that moves clock.now later has to set input.today as well.
  input.today = clock.now;
}

void PurgeBed::WriteUsers(const std::vector<UserRecord>& users, int recordLength,
                          std::string_view trailing) {
  WriteUserFile(base + ".BBS", users, recordLength, trailing);
}

std::map<std::string, std::string> PurgeBed::Files() const {
  std::map<std::string, std::string> files;
  // The walk is recursive, so a file X in the tag directory gets the key "Dats/X"; a log file in
  // the directory is listed too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), dir.path()).string()] = ReadBytes(e.path());
  return files;
}

maint::PurgeResult PurgeBed::Run(maint::Progress& progress) {
  maint::MaintenanceLog log(logPath, clock);
  return maint::Purge(input, log, progress);
}

maint::PurgeResult PurgeBed::Run() {
  maint::SilentProgress silent;
  return Run(silent);
}

}  // namespace tav::fixture
