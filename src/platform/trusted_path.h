#pragma once
// Inside the file layer only: how a resolved POSIX path is reached without
// following a name another account planted.
//
// A symlink in the last component is followed only when it belongs to root
// or to the account this process acts as (the kernel's protected-symlinks
// rule, applied everywhere): another account's link, in a directory it may
// write, counts as no file at all. The directories pinned at start-up are
// reached through their descriptors, so a directory swapped for a link
// during the run cannot redirect a create, open, link, rename or delete.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace tav::fs {
// A rename that checks, through the pinned directory and without following
// links, that `from` still stands for the file written (when `expected`)
// and that `to` stands for it afterwards. Throws Failure(kRename).
void CheckedRename(const std::string& from, const std::string& to, const FileId* expected);
}  // namespace tav::fs

namespace tav::fs::detail {

// Where a path's last component is looked up: a pinned directory's
// descriptor and the leaf, or AT_FDCWD and the whole path.
struct At {
  int dir;
  std::string name;
};
At Locate(const std::string& path);

// The directory part and the leaf of a resolved path ("." when none).
std::string DirOf(const std::string& path);
std::string LeafOf(const std::string& path);
std::string Join(const std::string& dir, const std::string& name);

// True for the owners whose links are followed: root and this account.
bool TrustedOwner(uid_t uid);

// The path after the trusted links standing in its last component (at most
// 16 of them); a missing name is returned as it is. nullopt (errno ELOOP)
// when a link of another account, or too many links, stand in the way.
std::optional<std::string> FollowTrusted(const std::string& path);

// lstat through the pinned directory; 0 or -1 with errno.
int StatNoFollow(const std::string& path, struct stat& st);
// stat of the file a path names after trusted links; -1 (errno ELOOP) for
// an untrusted link.
int StatTrusted(const std::string& path, struct stat& st);

// What a new file gets.
enum class NewFile {
  kShared,     // a file of the BBS's: the run's created-file ownership
  kTemporary,  // a temporary or side name: 0600, given its owner at the replace
};

// openat with O_NOFOLLOW on the path after trusted links, never waiting on
// a FIFO, regular files only. With O_CREAT a missing file is created
// exclusively and given what `kind` says. Returns the descriptor, -1 with
// errno, or kNotRegular when something other than a regular file of ours
// stands there.
constexpr int kNotRegular = -2;
int OpenTrusted(const std::string& path, int flags, NewFile kind = NewFile::kShared,
                bool* created = nullptr);

// Owner, group and permission bits given through a descriptor. Set-id and
// sticky bits are never given; a refusal to give the owner away (not root)
// keeps the group where that is allowed.
void GiveOwnership(int fd, uint32_t uid, uint32_t gid, uint32_t mode, const std::string& path);

// unlink, link and rename through the pinned directories, behind the fault
// hook. They never follow a link: a link's own name is what they act on.
int UnlinkAt(const std::string& path);
int LinkAt(const std::string& from, const std::string& to);
int RenameAt(const std::string& from, const std::string& to);

// fsync of a directory, through its pin when it has one.
// Unhooked: a best-effort flush that counts as no durable operation.
void SyncDirectory(const std::string& dir, bool hooked = true);

}  // namespace tav::fs::detail
