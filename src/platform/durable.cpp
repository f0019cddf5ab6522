#include "platform/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/trusted_path.h"

namespace tav::fs {
namespace {

using detail::DirOf;
using detail::Join;
using detail::LeafOf;
using detail::SyncDirectory;
using fault::Guarded;
using fault::Op;

// Error texts are program text, so the path goes back to CP437.
[[noreturn]] void Raise(Fail code, const char* what, const std::string& path, int err = errno) {
  Throw(code, std::string(what) + " " + cp437::NameFromUtf8(path) + ": " + std::strerror(err));
}

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens an existing regular file (the link rule applied) without waiting on
// a FIFO or a device; -1 with errno ENOENT when no regular file of ours
// stands there.
int OpenRegular(const std::string& path, int flags) {
  const int fd = detail::OpenTrusted(path, flags & ~O_CREAT);
  if (fd == detail::kNotRegular) {
    errno = ENOENT;
    return -1;
  }
  return fd;
}

void WriteAllAt(int fd, int64_t offset, const char* p, size_t n, const std::string& path) {
  // An injected partial write puts its first bytes on disk, then fails.
  const fault::WriteVerdict verdict = fault::WritePoint(path.c_str(), n);
  if (verdict.error) n = verdict.allowed;
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Raise(Fail::kWrite, "cannot write", path, w == 0 ? ENOSPC : errno);
    p += w;
    n -= size_t(w);
    offset += w;
  }
  if (verdict.error) Raise(Fail::kWrite, "cannot write", path, verdict.error);
}

void SyncFd(int fd, const std::string& path) {
  if (Guarded(Op::kFlush, path.c_str(), [&] { return ::fsync(fd); }) != 0)
    Raise(Fail::kWrite, "cannot flush", path);
}

FileId IdOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// Removes a name when it stands (the name itself, never a link's target).
void RemoveIfPresent(const std::string& path) {
  struct stat st;
  if (detail::StatNoFollow(path, st) != 0) return;
  if (detail::UnlinkAt(path) != 0 && errno != ENOENT) Raise(Fail::kDelete, "cannot delete", path);
}

FileOwnership OwnershipFromStat(const struct stat& st) {
  return FileOwnership{uint32_t(st.st_uid), uint32_t(st.st_gid), uint32_t(st.st_mode & 0777)};
}

void Give(int fd, const FileOwnership& o, const std::string& path) {
  detail::GiveOwnership(fd, o.uid, o.gid, o.mode, path);
}

// Copies `from` into a new file `to` (which must not exist), flushed, with
// the given owner, group and permission bits.
void CopyFlushed(const std::string& from, const std::string& to, const FileOwnership& o) {
  Fd in(OpenRegular(from, O_RDONLY));
  if (in.get() < 0) Raise(Fail::kOpen, "cannot open", from);
  if (const int e = fault::Point(Op::kCreate, to.c_str()))
    Raise(Fail::kOpen, "cannot create", to, e);
  Fd out(detail::OpenTrusted(to, O_WRONLY | O_CREAT | O_EXCL, detail::NewFile::kTemporary));
  if (out.get() < 0) Raise(Fail::kOpen, "cannot create", to, out.get() == detail::kNotRegular ? EEXIST : errno);
  try {
    static constexpr size_t kChunk = 1 << 20;
    std::string buf(kChunk, '\0');
    int64_t offset = 0;
    for (;;) {
      const ssize_t r = ::pread(in.get(), buf.data(), kChunk, off_t(offset));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) Raise(Fail::kRead, "cannot read", from);
      if (r == 0) break;
      WriteAllAt(out.get(), offset, buf.data(), size_t(r), to);
      offset += r;
    }
    Give(out.get(), o, to);
    SyncFd(out.get(), to);
  } catch (...) {
    detail::UnlinkAt(to);
    throw;
  }
}

bool LinksUnsupported(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK ||
         err == ENOSYS;
}

// Makes `side` a complete second copy of `target` (whose stat is `ts`): a
// hard link, or where links are not possible a flushed copy, flushed into
// its directory. It becomes the backup by one rename later, so no half
// backup ever stands under the backup's name.
void MakeSideCopy(const std::string& target, const struct stat& ts, const std::string& side) {
  RemoveIfPresent(side);  // left by a run that stopped here
  if (detail::LinkAt(target, side) != 0) {
    if (!LinksUnsupported(errno)) Raise(Fail::kRename, "cannot link", target);
    CopyFlushed(target, side, OwnershipFromStat(ts));
  }
  try {
    SyncDirectory(DirOf(side));
  } catch (...) {
    detail::UnlinkAt(side);
    throw;
  }
}

// The temporary about to be renamed: what it is now, and its owner and
// permissions given through its own descriptor. Without an expected file,
// only a plain regular file of this account is taken (a leftover).
FileId PrepareTemporary(const std::string& temp, const FileId* expected,
                        const std::optional<FileOwnership>& give) {
  struct stat st;
  if (detail::StatNoFollow(temp, st) != 0 || !S_ISREG(st.st_mode))
    Raise(Fail::kRename, "cannot replace with", temp, ENOENT);
  const FileId id = IdOf(st);
  if (expected && id != *expected)
    Throw(Fail::kRename, cp437::NameFromUtf8(temp) + " no longer stands for the file tav wrote");
  if (!expected && (st.st_nlink != 1 || st.st_uid != ::geteuid()))
    Throw(Fail::kRename, cp437::NameFromUtf8(temp) + " is not a file of this account's");
  if (give) {
    Fd fd(OpenRegular(temp, O_RDONLY));
    if (fd.get() < 0) Raise(Fail::kRename, "cannot replace with", temp);
    struct stat now;
    if (::fstat(fd.get(), &now) != 0 || IdOf(now) != id)
      Throw(Fail::kRename, cp437::NameFromUtf8(temp) + " no longer stands for the file tav wrote");
    Give(fd.get(), *give, temp);
  }
  return id;
}

}  // namespace

File CreateFresh(std::string_view hostPath) {
  // Every spelling of the name goes, so that the new file is the only one a
  // case-insensitive lookup can find. The bound only guards against a
  // directory that keeps refilling.
  for (int i = 0; i < 64; ++i) {
    const std::string path = Resolve(hostPath);
    struct stat st;
    if (detail::StatNoFollow(path, st) != 0) break;
    if (detail::UnlinkAt(path) != 0 && errno != ENOENT) Raise(Fail::kDelete, "cannot delete", path);
  }
  std::string path = Resolve(hostPath);
  if (const int e = fault::Point(Op::kCreate, path.c_str()))
    Raise(Fail::kOpen, "cannot create", path, e);
  // Exclusive (never through a link that appeared) and private: others can
  // read it only once it is the user file, with the user file's mode.
  const int fd = detail::OpenTrusted(path, O_RDWR | O_CREAT | O_EXCL, detail::NewFile::kTemporary);
  if (fd < 0) Raise(Fail::kOpen, "cannot create", path, fd == detail::kNotRegular ? EEXIST : errno);
  return File(fd, std::move(path), false);
}

std::optional<File> OpenExisting(std::string_view hostPath, Mode mode) {
  std::string path = Resolve(hostPath);
  int flags = O_RDONLY;
  switch (mode) {
    case Mode::kRead:
      flags = O_RDONLY;
      break;
    case Mode::kWrite:
      flags = O_WRONLY;
      break;
    case Mode::kReadWrite:
      flags = O_RDWR;
      break;
    case Mode::kAppend:
      flags = O_WRONLY | O_APPEND;
      break;
  }
  const int fd = OpenRegular(path, flags);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENXIO || errno == ELOOP)
      return std::nullopt;
    Raise(Fail::kOpen, "cannot open", path);
  }
  return File(fd, std::move(path), mode == Mode::kAppend);
}

std::vector<std::string> ListDirectory(std::string_view hostDir) {
  std::string dir = Resolve(hostDir);
  if (dir.empty()) dir.push_back('.');  // the current directory
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isDir) names.push_back(cp437::NameFromUtf8(e->d_name));
  }
  ::closedir(d);
  return names;
}

uint32_t DeleteFromDirectory(std::string_view hostDir, const std::vector<std::string>& names) {
  std::string dir = Resolve(hostDir);
  if (dir.empty()) dir.push_back('.');  // the current directory
  // One descriptor for all of them: a directory swapped meanwhile cannot
  // send the deletes elsewhere.
  Fd dfd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    Raise(Fail::kDelete, "cannot open", dir);
  }
  uint32_t deleted = 0;
  for (const std::string& name : names) {
    const std::string leaf = cp437::NameToUtf8(name);
    const std::string path = Join(dir, leaf);
    if (Guarded(Op::kDelete, path.c_str(), [&] { return ::unlinkat(dfd.get(), leaf.c_str(), 0); }) == 0) {
      ++deleted;
    } else if (errno != ENOENT) {
      Raise(Fail::kDelete, "cannot delete", path);
    }
  }
  return deleted;
}

void SyncDirectoryOf(std::string_view hostPath) { SyncDirectory(DirOf(RealPath(hostPath))); }

void ReleaseCachedPages(std::string_view hostPath, const FileId& inUse) noexcept {
  try {
    Fd fd(OpenRegular(Resolve(hostPath), O_RDONLY));
    struct stat st;
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && !(IdOf(st) == inUse))
      ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  } catch (...) {
  }
}

void TruncateTo(std::string_view hostPath, int64_t length) {
  const std::string path = Resolve(hostPath);
  Fd fd(OpenRegular(path, O_WRONLY));
  if (fd.get() < 0) Raise(Fail::kOpen, "cannot open", path);
  if (length < 0) Raise(Fail::kWrite, "cannot truncate", path, EINVAL);
  const auto cut = [&] { return ::ftruncate(fd.get(), off_t(length)); };
  if (Guarded(Op::kTruncate, path.c_str(), cut) != 0)
    Raise(Fail::kWrite, "cannot truncate", path);
  SyncFd(fd.get(), path);
}

std::optional<FileOwnership> OwnershipOf(std::string_view hostPath) {
  struct stat st;
  if (detail::StatTrusted(Resolve(hostPath), st) != 0) return std::nullopt;
  return OwnershipFromStat(st);
}

void ApplyOwnership(std::string_view hostPath, const FileOwnership& o) {
  const std::string path = Resolve(hostPath);
  Fd fd(OpenRegular(path, O_RDONLY));
  if (fd.get() < 0) Raise(Fail::kOpen, "cannot open", path);
  Give(fd.get(), o, path);
}

void ApplyOwnership(File& f, const FileOwnership& o) { Give(f.NativeHandle(), o, f.path()); }

Leftover JudgeLeftover(std::string_view hostPath) {
  const std::string path = Resolve(hostPath);
  struct stat st;
  if (detail::StatNoFollow(path, st) != 0) return Leftover::kNone;
  if (S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) return Leftover::kOurs;
  if (detail::UnlinkAt(path) != 0 && errno != ENOENT) Raise(Fail::kDelete, "cannot delete", path);
  return Leftover::kRemoved;
}

KeptBackup KeepBackupOf(std::string_view targetHost, std::string_view backupHost) {
  // The target is the real file behind a trusted link; the backup was named
  // beside it.
  KeptBackup kept;
  kept.target = RealPath(targetHost);
  kept.backup = Resolve(backupHost);
  struct stat ts;
  if (detail::StatNoFollow(kept.target, ts) != 0) {
    if (errno != ENOENT) Raise(Fail::kRename, "cannot replace", kept.target);
    return kept;  // no old file: nothing to keep
  }
  if (!S_ISREG(ts.st_mode)) Raise(Fail::kRename, "cannot replace", kept.target, EISDIR);
  kept.targetExisted = true;
  kept.targetId = IdOf(ts);
  // A run that stopped after keeping the backup left it as a second name of
  // the old file; it already holds what it must.
  struct stat bs;
  if (detail::StatNoFollow(kept.backup, bs) == 0 && IdOf(bs) == kept.targetId) return kept;
  std::string sideName = ".";
  sideName.append(LeafOf(kept.backup)).append(".tav-new");
  kept.side = Join(DirOf(kept.backup), sideName);
  MakeSideCopy(kept.target, ts, kept.side);
  return kept;
}

void DropKeptBackup(const KeptBackup& kept) noexcept {
  if (!kept.side.empty()) detail::UnlinkAt(kept.side);
}

void ReplaceKeepingBackup(const KeptBackup& kept, std::string_view tempHost,
                          const FileId* expected) {
  const std::string temp = Resolve(tempHost);
  try {
    // The file kept must still be the one replaced: anything else under the
    // target's name now would go without a backup.
    struct stat ts;
    const bool present = detail::StatNoFollow(kept.target, ts) == 0;
    if (present != kept.targetExisted || (present && IdOf(ts) != kept.targetId))
      Throw(Fail::kRename, cp437::NameFromUtf8(kept.target) +
                               " is no longer the file whose backup was kept");
    if (!present) {
      const FileId id = PrepareTemporary(temp, expected, std::nullopt);
      CheckedRename(temp, kept.target, &id);
      SyncDirectory(DirOf(kept.target));
      return;
    }
    const FileId id = PrepareTemporary(temp, expected, OwnershipFromStat(ts));
    if (!kept.side.empty()) {
      if (detail::RenameAt(kept.side, kept.backup) != 0) Raise(Fail::kRename, "cannot rename", kept.side);
      SyncDirectory(DirOf(kept.backup));
    }
    CheckedRename(temp, kept.target, &id);
  } catch (...) {
    DropKeptBackup(kept);  // gone already once it became the backup
    throw;
  }
  SyncDirectory(DirOf(kept.target));
}

void ReplaceWithBackup(std::string_view targetHost, std::string_view tempHost,
                       std::string_view backupHost, const FileId* expected) {
  ReplaceKeepingBackup(KeepBackupOf(targetHost, backupHost), tempHost, expected);
}

void RenameDurably(std::string_view fromHost, std::string_view toHost, const FileId* expected) {
  const std::string from = Resolve(fromHost), to = RealPath(toHost);
  const FileId id = PrepareTemporary(from, expected, std::nullopt);
  CheckedRename(from, to, &id);
  SyncDirectory(DirOf(to));
  if (DirOf(from) != DirOf(to)) SyncDirectory(DirOf(from));
}

// --- WholeFileLock ---

namespace {

// flock on the directory of the real user file: two runs that reach it by
// two names exclude each other. -1 while another process holds it.
int LockDirectoryOf(std::string_view userFileHostPath, int how) {
  const std::string dir = DirOf(RealPath(userFileHostPath));
  int raw;
  do {
    raw = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  Fd fd(raw);
  if (fd.get() < 0) Raise(Fail::kOpen, "cannot open", dir);
  int rc;
  do {
    rc = ::flock(fd.get(), how | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK) return -1;
    Raise(Fail::kOpen, "cannot lock", dir);
  }
  return fd.release();
}

}  // namespace

std::optional<WholeFileLock> WholeFileLock::TryTake(std::string_view userFileHostPath) {
  const int fd = LockDirectoryOf(userFileHostPath, LOCK_EX);
  if (fd < 0) return std::nullopt;
  return WholeFileLock(fd);
}

std::optional<WholeFileLock> WholeFileLock::Take(std::string_view userFileHostPath, int waitMs) {
  for (int waited = 0;; waited += 50) {
    if (std::optional<WholeFileLock> lock = TryTake(userFileHostPath)) return lock;
    if (waited >= waitMs) return std::nullopt;
    ::usleep(50 * 1000);
  }
}

std::optional<WholeFileLock> WholeFileLock::TryTakeShared(std::string_view userFileHostPath) {
  const int fd = LockDirectoryOf(userFileHostPath, LOCK_SH);
  if (fd < 0) return std::nullopt;
  return WholeFileLock(fd);
}

WholeFileLock::WholeFileLock(WholeFileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

WholeFileLock& WholeFileLock::operator=(WholeFileLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

WholeFileLock::~WholeFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int64_t kSecondNs = 1000000000;

FileStamp StampFromStat(const struct stat& st) {
  return FileStamp{int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * kSecondNs + st.st_mtim.tv_nsec};
}

// File systems that stamp modification times with this machine's clock (a
// file server uses its own).
bool StampsWithLocalClock(int64_t type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // JFS
    case 0x52654973:  // ReiserFS
    case 0x4D44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0x5346544E:  // NTFS
    case 0x7366746E:  // NTFS (ntfs3)
    case 0x794C7630:  // overlay
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<FileStamp> StampOf(std::string_view hostPath) {
  struct stat st;
  if (detail::StatTrusted(Resolve(hostPath), st) != 0) return std::nullopt;
  return StampFromStat(st);
}

std::optional<FileStamp> StampOf(const File& f) {
  struct stat st;
  if (::fstat(f.NativeHandle(), &st) != 0) return std::nullopt;
  return StampFromStat(st);
}

bool StampTellsLaterWrites(const File& file, const FileStamp& stamp) {
  // The system stamps a write with the time of its last clock tick (a few
  // milliseconds at most), cut to the file system's unit: a stamp older
  // than the tick now and than one such unit tells every later write.
  // Sub-second times come in units of up to 10 ms (exFAT), whole seconds
  // in units of up to 2 s (FAT); a file server's clock may be seconds off.
  struct statfs fsInfo;
  const bool local = ::fstatfs(file.NativeHandle(), &fsInfo) == 0 && StampsWithLocalClock(int64_t(fsInfo.f_type));
  const int64_t margin = !local ? 10 * kSecondNs
                         : stamp.mtimeNs % kSecondNs != 0 ? kSecondNs / 50
                                                         : 3 * kSecondNs;
  timespec now;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
  return stamp.mtimeNs < int64_t(now.tv_sec) * kSecondNs + now.tv_nsec - margin;
}

}  // namespace tav::fs
