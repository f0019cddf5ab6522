#include "platform/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"

namespace tav::fs {
namespace {

using fault::Guarded;
using fault::Op;

// Error texts are program text, so the path goes back to CP437.
[[noreturn]] void Raise(Fail code, const char* what, const std::string& path, int err = errno) {
  Throw(code, std::string(what) + " " + cp437::NameFromUtf8(path) + ": " + std::strerror(err));
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir);
  if (dir.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

bool LExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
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

int OpenRetry(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens an existing regular file without waiting on a FIFO or a device; -1
// with errno ENOENT when no regular file stands there.
int OpenRegular(const std::string& path, int flags) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = ENOENT;
    return -1;
  }
  Fd fd(OpenRetry(path, flags | O_NONBLOCK));
  if (fd.get() < 0) return -1;
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {  // swapped for something else meanwhile
    errno = ENOENT;
    return -1;
  }
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd.release();
}

void WriteAllAt(int fd, int64_t offset, const char* p, size_t n, const std::string& path) {
  if (const int e = fault::Point(Op::kWrite, path.c_str()))
    Raise(Fail::kWrite, "cannot write", path, e);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Raise(Fail::kWrite, "cannot write", path, w == 0 ? ENOSPC : errno);
    p += w;
    n -= size_t(w);
    offset += w;
  }
}

void SyncFd(int fd, const std::string& path) {
  if (Guarded(Op::kFlush, path.c_str(), [&] { return ::fsync(fd); }) != 0)
    Raise(Fail::kWrite, "cannot flush", path);
}

void SyncDir(const std::string& dir) {
  if (const int e = fault::Point(Op::kFlush, dir.c_str()))
    Raise(Fail::kWrite, "cannot flush", dir, e);
  Fd fd(OpenRetry(dir, O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) {
    // A directory we may write but not read cannot be flushed by us; the
    // renames in it stand all the same.
    if (errno == EACCES) return;
    Raise(Fail::kWrite, "cannot flush", dir);
  }
  // Some file systems do not flush directories (EINVAL): nothing to wait for.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
    Raise(Fail::kWrite, "cannot flush", dir);
}

void RenameRaw(const std::string& from, const std::string& to) {
  if (Guarded(Op::kRename, from.c_str(), to.c_str(),
              [&] { return ::rename(from.c_str(), to.c_str()); }) != 0)
    Raise(Fail::kRename, "cannot rename", from);
}

// Removes a file of exactly this name when there is one.
void RemoveIfPresent(const std::string& path) {
  if (!LExists(path)) return;
  if (Guarded(Op::kDelete, path.c_str(), [&] { return ::unlink(path.c_str()); }) != 0 &&
      errno != ENOENT)
    Raise(Fail::kDelete, "cannot delete", path);
}

void ApplyOwnershipFd(int fd, const FileOwnership& o, const std::string& path) {
  // Owner first: a change of owner clears the set-id bits the mode restores.
  // Without the right to give the file away, the group alone may still be
  // ours to give; a refusal of either is the system's say, not an error.
  if (::fchown(fd, uid_t(o.uid), gid_t(o.gid)) != 0) {
    if (errno != EPERM) Raise(Fail::kWrite, "cannot change owner of", path);
    if (::fchown(fd, uid_t(-1), gid_t(o.gid)) != 0 && errno != EPERM)
      Raise(Fail::kWrite, "cannot change group of", path);
  }
  if (::fchmod(fd, mode_t(o.mode & 07777)) != 0 && errno != EPERM)
    Raise(Fail::kWrite, "cannot change permissions of", path);
}

void ApplyOwnershipPosix(const std::string& path, const FileOwnership& o) {
  Fd fd(OpenRegular(path, O_RDONLY));
  if (fd.get() < 0) Raise(Fail::kOpen, "cannot open", path);
  ApplyOwnershipFd(fd.get(), o, path);
}

FileOwnership OwnershipFromStat(const struct stat& st) {
  return FileOwnership{uint32_t(st.st_uid), uint32_t(st.st_gid), uint32_t(st.st_mode & 07777)};
}

// Copies `from` into a new file `to` (which must not exist), flushed, with
// the given owner, group and permission bits.
void CopyFlushed(const std::string& from, const std::string& to, const FileOwnership& o) {
  Fd in(OpenRegular(from, O_RDONLY));
  if (in.get() < 0) Raise(Fail::kOpen, "cannot open", from);
  if (const int e = fault::Point(Op::kCreate, to.c_str()))
    Raise(Fail::kOpen, "cannot create", to, e);
  Fd out(OpenRetry(to, O_WRONLY | O_CREAT | O_EXCL, 0600));
  if (out.get() < 0) Raise(Fail::kOpen, "cannot create", to);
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
    ApplyOwnershipFd(out.get(), o, to);
    SyncFd(out.get(), to);
  } catch (...) {
    ::unlink(to.c_str());
    throw;
  }
}

bool LinksUnsupported(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK ||
         err == ENOSYS;
}

// Makes `backup` a complete copy of `target` (whose stat is `ts`) without a
// moment in which a half backup stands under the backup's name: the new
// backup is made under a side name and renamed over the old one.
void KeepBackup(const std::string& target, const struct stat& ts, const std::string& backup) {
  const std::string backupDir = DirOf(backup);
  std::string sideName = ".";
  sideName.append(LeafOf(backup)).append(".tav-new");
  const std::string side = Join(backupDir, sideName);
  RemoveIfPresent(side);  // left by a run that stopped here
  const int linked = Guarded(Op::kLink, target.c_str(), side.c_str(),
                             [&] { return ::link(target.c_str(), side.c_str()); });
  if (linked != 0) {
    if (!LinksUnsupported(errno)) Raise(Fail::kRename, "cannot link", target);
    CopyFlushed(target, side, OwnershipFromStat(ts));
  }
  try {
    SyncDir(backupDir);
    RenameRaw(side, backup);
  } catch (...) {
    ::unlink(side.c_str());
    throw;
  }
  SyncDir(backupDir);
}

}  // namespace

File CreateFresh(std::string_view hostPath) {
  // Every spelling of the name goes, so that the new file is the only one a
  // case-insensitive lookup can find. The bound only guards against a
  // directory that keeps refilling.
  for (int i = 0; i < 64; ++i) {
    const std::string path = Resolve(hostPath);
    if (!LExists(path)) break;
    if (Guarded(Op::kDelete, path.c_str(), [&] { return ::unlink(path.c_str()); }) != 0 &&
        errno != ENOENT)
      Raise(Fail::kDelete, "cannot delete", path);
  }
  const std::string path = Resolve(hostPath);
  if (const int e = fault::Point(Op::kCreate, path.c_str()))
    Raise(Fail::kOpen, "cannot create", path, e);
  std::optional<File> f = File::CreateNew(hostPath, Mode::kReadWrite);
  if (!f) Raise(Fail::kOpen, "cannot create", path, EEXIST);
  return std::move(*f);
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
      isDir = ::lstat(Join(dir, e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isDir) names.push_back(cp437::NameFromUtf8(e->d_name));
  }
  ::closedir(d);
  return names;
}

uint32_t DeleteFromDirectory(std::string_view hostDir, const std::vector<std::string>& names) {
  std::string dir = Resolve(hostDir);
  if (dir.empty()) dir.push_back('.');  // the current directory
  uint32_t deleted = 0;
  for (const std::string& name : names) {
    const std::string path = Join(dir, cp437::NameToUtf8(name));
    if (Guarded(Op::kDelete, path.c_str(), [&] { return ::unlink(path.c_str()); }) == 0) {
      ++deleted;
    } else if (errno != ENOENT) {
      Raise(Fail::kDelete, "cannot delete", path);
    }
  }
  return deleted;
}

void SyncDirectoryOf(std::string_view hostPath) { SyncDir(DirOf(Resolve(hostPath))); }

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
  const std::string path = Resolve(hostPath);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return OwnershipFromStat(st);
}

void ApplyOwnership(std::string_view hostPath, const FileOwnership& o) {
  ApplyOwnershipPosix(Resolve(hostPath), o);
}

void SetCreatedFileOwnership(const FileOwnership&) {}
void PinDirectoryOf(std::string_view) {}

void ReplaceWithBackup(std::string_view targetHost, std::string_view tempHost,
                       std::string_view backupHost) {
  const std::string target = Resolve(targetHost), temp = Resolve(tempHost),
                    backup = Resolve(backupHost);
  struct stat tmp;
  if (::stat(temp.c_str(), &tmp) != 0 || !S_ISREG(tmp.st_mode))
    Raise(Fail::kRename, "cannot replace with", temp, ENOENT);
  struct stat ts;
  if (::stat(target.c_str(), &ts) != 0) {
    if (errno != ENOENT) Raise(Fail::kRename, "cannot replace", target);
    // No old file: there is nothing to keep, and one rename puts the new in place.
    RenameRaw(temp, target);
    SyncDir(DirOf(target));
    return;
  }
  if (!S_ISREG(ts.st_mode)) Raise(Fail::kRename, "cannot replace", target, EISDIR);
  ApplyOwnershipPosix(temp, OwnershipFromStat(ts));
  // A run that stopped after keeping the backup left it as a second name of
  // the old file; it already holds what it must.
  struct stat bs;
  const bool backupIsTarget =
      ::stat(backup.c_str(), &bs) == 0 && bs.st_dev == ts.st_dev && bs.st_ino == ts.st_ino;
  if (!backupIsTarget) KeepBackup(target, ts, backup);
  RenameRaw(temp, target);
  SyncDir(DirOf(target));
}

void RenameDurably(std::string_view fromHost, std::string_view toHost) {
  const std::string from = Resolve(fromHost), to = Resolve(toHost);
  RenameRaw(from, to);
  SyncDir(DirOf(to));
  if (DirOf(from) != DirOf(to)) SyncDir(DirOf(from));
}

// --- WholeFileLock ---

std::optional<WholeFileLock> WholeFileLock::TryTake(std::string_view userFileHostPath) {
  const std::string dir = DirOf(Resolve(userFileHostPath));
  Fd fd(OpenRetry(dir, O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) Raise(Fail::kOpen, "cannot open", dir);
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    Raise(Fail::kOpen, "cannot lock", dir);
  }
  return WholeFileLock(fd.release());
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

std::optional<FileStamp> StampOf(std::string_view hostPath) {
  const std::string path = Resolve(hostPath);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{int64_t(st.st_size),
                   int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace tav::fs
