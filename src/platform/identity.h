#pragma once
// Who the run acts as, and who besides root can change a path. System
// operators start tav as root, often from cron, on directories the BBS's own
// account can write: root then never writes where that account can plant a
// name. Either the run takes the identity of the account that owns the
// BBS's files (for the whole run, irrevocably), or it stays root only where
// root alone can write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/durable.h"

namespace tav::ident {

// True when the process's effective user is root.
bool RunningAsRoot();

// Whose a name is: the owner of the name as it stands (no link followed),
// except that a link owned by root leads on to what it names (link by link,
// as long as root owns them). Owner and group are those of the first thing
// on that way that is not root's link; the permission bits are those of the
// file the name finally leads to. nullopt when nothing stands under the name
// (or a root-owned link leads nowhere).
std::optional<fs::FileOwnership> OwnerOfName(std::string_view hostPath);

// Takes the identity of the account `uid` for the rest of the process: the
// groups of that account in the password database (and its primary group)
// when the database knows the uid, otherwise `fileGid` alone; real,
// effective and saved ids all changed, groups before the user. Afterwards
// root cannot be taken back: if it could, or any step fails, this throws
// Failure(kInternal) and the run must end. Needs root.
void BecomeAccount(uint32_t uid, uint32_t fileGid);

// What the run does with a path, for OthersCanChange.
enum class PathUse {
  kReadFile,     // a file read, or written in place: its name must keep naming it
  kFilesBeside,  // files are created, renamed or deleted beside the one named
  kDirectory,    // files are created, renamed or deleted in the directory named
};

// Whether another account than root could change what the path leads to,
// judged on the names as they stand now (lstat, link by link). Every
// directory on the way must be root's without group or other write bits; a
// directory above the one written in may instead be sticky (as /tmp is),
// since no other account can rename or remove root's names there. The
// directory written in must be root's and not writable by group or others,
// sticky or not; for kReadFile the file itself must be. A link on the way
// must be root's, and the directories it leads through are judged as well
// as the link's own. A missing name is judged by the directory it would be
// created in. Returns nullopt when root alone can change the path, else the
// first directory, file or link (CP437, as host paths are spelled) that
// others can write or that cannot be judged.
std::optional<std::string> OthersCanChange(std::string_view hostPath, PathUse use);

// Whether this process (its effective ids) may list a directory and create
// and delete names in it. nullopt when no directory stands under the name.
std::optional<bool> MayChangeEntriesOf(std::string_view hostDir);

}  // namespace tav::ident
