/*
 * Lays out a user file and a purged-users file in a scratch directory, moves tagged users between
 * them and reads the outcome back. A test writes both files, calls Run, then checks Files or the
 * order of records with NamesOf. The two writers differ in file name and padding byte.
 */
#include "support/restore_fixture.h"

#include <cstring>
#include <filesystem>

#include "support/user_fixture.h"

namespace tav::fixture {

UserRecord RestoreUser(std::string_view name, int16_t status, uint16_t slot, int recordLength) {
  UserRecord r = MakeUser(name, recordLength);
  r.SetStatus(status);
  r.SetLastReadSlot(slot);
  return r;
}

// dir is declared before base and so is already created when base is built from it.
RestoreBed::RestoreBed() : base(dir / "USER") {
  input.base = base;
  input.systemPath = dir.path() + "/";
  // input points at the bed's own clock; the bed cannot be copied, because TempDir cannot, so the
  // pointer stays valid.
  input.clock = &clock;
}

void RestoreBed::WriteUsers(const std::vector<UserRecord>& users, int recordLength,
                            std::string_view trailing) {
  // The padding shows only at strides above 460: at 480 each record ends in 20 bytes of kUserPad.
  WriteUserFile(Path("USER.BBS"), users, recordLength, trailing, kUserPad);
}

void RestoreBed::WritePurged(const std::vector<UserRecord>& users, int recordLength,
                             std::string_view trailing) {
  WriteUserFile(Path("USER.PRG"), users, recordLength, trailing, kPurgedPad);
}

std::map<std::string, std::string> RestoreBed::Files() const {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.is_regular_file()) out[e.path().filename().string()] = ReadBytes(e.path().string());
  return out;
}

maint::RestoreResult RestoreBed::Run(maint::Progress& progress) {
  return maint::MoveTaggedUsers(input, progress);
}

maint::RestoreResult RestoreBed::Run() {
  maint::SilentProgress quiet;
  return Run(quiet);
}

std::vector<std::string> NamesOf(const std::string& posixPath, int stride) {
  std::vector<std::string> names;
  for (const UserRecord& r : ReadUserFile(posixPath, stride)) {
    const std::string raw = r.Name();
    // strnlen stops at the end of the field, since a name that fills it has no NUL.
    names.push_back(raw.substr(0, strnlen(raw.data(), raw.size())));
  }
  return names;
}

}  // namespace tav::fixture
