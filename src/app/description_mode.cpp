#include "app/description_mode.h"

#include <optional>
#include <string>
#include <vector>

#include "app/messages.h"
#include "maintenance/progress.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "startup/description_lines.h"
#include "userfile/description.h"
#include "userfile/user_store.h"

namespace tav {

int RunDescriptionMode(App& app, const CommandLine& cl, int lockWaitMs) {
  UserStore& s = app.store;
  const std::string lastCaller = app.host.systemPath + cl.lastCallerName;
  if (!fs::FileExists(lastCaller)) return 1;
  s.userPath = lastCaller;
  s.currentRecord = 0;
  ReadRecord(s, 0);
  std::vector<std::string> lines = ReadDescriptionSource(cl.descSource);
  const std::string text = JoinDescription(WrapDescription(lines));
  // A purge rewrites the description file whole: an entry appended while
  // it runs would stand in the old file only. The append waits for such a
  // run to end (an empty text appends nothing and needs no wait).
  std::optional<fs::WholeFileLock> lock;
  if (text.find_first_not_of(' ') != std::string::npos) {
    const std::string userFile = s.base + ".BBS";
    lock = fs::WholeFileLock::Take(userFile, lockWaitMs);
    if (!lock) {
      Announce(app.out, kPlainFg, maint::BusyText(userFile) + "\a\n");
      return 1;
    }
  }
  std::string why;
  if (!AddDescription(s, text, &why)) {
    // Nothing was stored, so the record is left as it was (its old
    // ExtOffset), and the run says so instead of ending as a success.
    if (why.empty()) why = "the description file could not be written";
    Announce(app.out, kPlainFg, "  Description not added: " + why + "\a\n");
    return 1;
  }
  WriteRecord(s);
  return 0;
}

}  // namespace tav
