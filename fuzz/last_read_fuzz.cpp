// The message-area file and the last-read files it names. The fuzzer writes
// the message-area file; the areas' paths are relative, naming last-read
// files of a scratch directory (A1/LASTREAD.BBS, A2.SQL, a short A3 file).
// Whatever the area file holds: no file is created, deleted or changed in
// length, and every byte that changed lies in an entry of a purged slot
// (never slot 0) and is now zero.
//
// Input: slot count (1), slots (2 each), then the message-area file.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/records.h"
#include "maintenance/last_read.h"
#include "platform/errors.h"
#include "support/host_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tav;
  fuzz::Input in(data, size);
  std::vector<uint16_t> slots;
  std::set<uint16_t> listed;
  for (int k = in.U8() % 8; k > 0; --k) {
    slots.push_back(in.U16() % 40);
    listed.insert(slots.back());
  }
  fuzz::ClearScratch();
  const std::string dir = fuzz::ScratchDir();
  std::filesystem::create_directories(dir + "/A1");
  std::filesystem::create_directories(dir + "/A3");
  fixture::WriteLastRead(dir + "/A1/LASTREAD.BBS", 30, 2);
  fixture::WriteLastRead(dir + "/A2.SQL", 30, 4);
  fixture::WriteBytes(dir + "/A3/LASTREAD.BBS", std::string(15, '\x55'));
  fixture::WriteBytes(dir + "/MSGAREA.DAT", in.Rest());
  const auto before = fuzz::FilesOf(dir);

  // The relative paths are taken from the scratch directory; the fuzzer's
  // own paths are relative to where it was started.
  maint::SilentProgress silent;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const uint32_t changed = maint::ClearLastReadPointers("MSGAREA.DAT", slots, silent);
  std::filesystem::current_path(home);
  const auto after = fuzz::FilesOf(dir);

  TAV_FUZZ_CHECK(after.size() == before.size());
  uint32_t filesChanged = 0;
  for (const auto& [name, old] : before) {
    TAV_FUZZ_CHECK(after.count(name));
    const std::string& now = after.at(name);
    TAV_FUZZ_CHECK(now.size() == old.size());
    if (now == old) continue;
    ++filesChanged;
    const size_t entry = name.size() > 4 && name.compare(name.size() - 4, 4, ".SQL") == 0 ? 4 : 2;
    TAV_FUZZ_CHECK(name != "MSGAREA.DAT");
    for (size_t i = 0; i < old.size(); ++i) {
      if (now[i] == old[i]) continue;
      const uint16_t slot = uint16_t(i / entry);
      TAV_FUZZ_CHECK(now[i] == 0 && slot != 0 && listed.count(slot));
      TAV_FUZZ_CHECK((slot + 1) * entry <= old.size());
    }
  }
  // Every file counted as changed was listed by an area; one file may be
  // listed by several areas.
  TAV_FUZZ_CHECK(changed >= (filesChanged > 0 ? 1u : 0u));
  return 0;
}
