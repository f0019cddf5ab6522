#include "platform/trusted_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"

namespace tav::fs {
namespace {

// The run's trust settings. Like the signal state, they are set once at
// start-up and read by every file operation after it: the directories
// resolved when the run began, and what the files it creates get.
struct Pin {
  std::string dir;
  int fd;
};

std::vector<Pin>& Pins() {
  static std::vector<Pin> pins;
  return pins;
}

std::optional<FileOwnership>& CreatedOwnership() {
  static std::optional<FileOwnership> o;
  return o;
}

[[noreturn]] void Raise(Fail code, const char* what, const std::string& path, int err = errno) {
  Throw(code, std::string(what) + " " + cp437::NameFromUtf8(path) + ": " + std::strerror(err));
}

int OpenDirectory(const std::string& dir) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A directory we may search but not read is still ours to pin.
  if (fd < 0 && errno == EACCES) fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

void PinDirectory(const std::string& dir) {
  for (const Pin& p : Pins())
    if (p.dir == dir) return;
  const int fd = OpenDirectory(dir);
  if (fd >= 0) Pins().push_back({dir, fd});
}

}  // namespace

namespace detail {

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
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

At Locate(const std::string& path) {
  if (!Pins().empty()) {
    const std::string dir = DirOf(path);
    for (const Pin& p : Pins())
      if (p.dir == dir) return {p.fd, LeafOf(path)};
  }
  return {AT_FDCWD, path.empty() ? std::string(".") : path};
}

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

int StatNoFollow(const std::string& path, struct stat& st) {
  const At at = Locate(path);
  return ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

std::optional<std::string> FollowTrusted(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < 16; ++hop) {
    const At at = Locate(p);
    // The link itself, held while it is judged and read, so that the link
    // read is the link judged.
    const int fd = ::openat(at.dir, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return p;  // missing (or unreachable): the name as it stands
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
      ::close(fd);
      return p;
    }
    if (!TrustedOwner(st.st_uid)) {
      ::close(fd);
      errno = ELOOP;
      return std::nullopt;
    }
    char buf[4096];
    const ssize_t n = ::readlinkat(fd, "", buf, sizeof buf);
    ::close(fd);
    if (n <= 0 || size_t(n) >= sizeof buf) {
      errno = ELOOP;
      return std::nullopt;
    }
    const std::string target(buf, size_t(n));
    p = target[0] == '/' ? target : Join(DirOf(p), target);
  }
  errno = ELOOP;
  return std::nullopt;
}

int StatTrusted(const std::string& path, struct stat& st) {
  const std::optional<std::string> real = FollowTrusted(path);
  if (!real) return -1;
  return StatNoFollow(*real, st);
}

void GiveOwnership(int fd, uint32_t uid, uint32_t gid, uint32_t mode, const std::string& path) {
  // Owner first: a change of owner clears set-id bits, and none are given.
  // Without the right to give the file away, the group alone may still be
  // ours to give; a refusal of either is the system's say, not an error.
  if (::fchown(fd, uid_t(uid), gid_t(gid)) != 0) {
    if (errno != EPERM) Raise(Fail::kWrite, "cannot change owner of", path);
    if (::fchown(fd, uid_t(-1), gid_t(gid)) != 0 && errno != EPERM)
      Raise(Fail::kWrite, "cannot change group of", path);
  }
  if (::fchmod(fd, mode_t(mode & 0777)) != 0 && errno != EPERM)
    Raise(Fail::kWrite, "cannot change permissions of", path);
}

int OpenTrusted(const std::string& path, int flags, NewFile kind, bool* created) {
  if (created) *created = false;
  const std::optional<std::string> real = FollowTrusted(path);
  if (!real) return kNotRegular;
  const At at = Locate(*real);
  // Something else than a regular file (a directory, a FIFO, a device)
  // counts as no file of ours, before any open could wait on it.
  struct stat pre;
  if (::fstatat(at.dir, at.name.c_str(), &pre, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(pre.st_mode))
    return kNotRegular;
  const int base = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  const bool create = (flags & O_CREAT) != 0;
  const bool exclusive = (flags & O_EXCL) != 0;
  const bool shared = kind == NewFile::kShared && CreatedOwnership();
  const mode_t newMode = kind == NewFile::kTemporary || shared ? 0600 : 0666;
  int fd = -1;
  bool made = false;
  // Open what stands there, else create it exclusively (so the create can
  // never go through a link that appeared meanwhile); a file another
  // process created in between is then opened.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!exclusive) {
      do {
        fd = ::openat(at.dir, at.name.c_str(), (flags & ~O_CREAT) | base);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0 || !create || errno != ENOENT) break;
    }
    do {
      fd = ::openat(at.dir, at.name.c_str(), flags | O_CREAT | O_EXCL | base, newMode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      made = true;
      break;
    }
    if (exclusive || errno != EEXIST) break;
  }
  if (fd < 0) return errno == ELOOP ? kNotRegular : -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotRegular;
  }
  if (made && shared) {
    const FileOwnership& o = *CreatedOwnership();
    try {
      GiveOwnership(fd, o.uid, o.gid, o.mode & 0666, *real);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (created) *created = made;
  return fd;
}

int UnlinkAt(const std::string& path) {
  const At at = Locate(path);
  return fault::Guarded(fault::Op::kDelete, path.c_str(),
                        [&] { return ::unlinkat(at.dir, at.name.c_str(), 0); });
}

int LinkAt(const std::string& from, const std::string& to) {
  const At a = Locate(from), b = Locate(to);
  return fault::Guarded(fault::Op::kLink, from.c_str(), to.c_str(), [&] {
    return ::linkat(a.dir, a.name.c_str(), b.dir, b.name.c_str(), 0);
  });
}

int RenameAt(const std::string& from, const std::string& to) {
  const At a = Locate(from), b = Locate(to);
  return fault::Guarded(fault::Op::kRename, from.c_str(), to.c_str(), [&] {
    return ::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str());
  });
}

void SyncDirectory(const std::string& dir, bool hooked) {
  if (const int e = hooked ? fault::Point(fault::Op::kFlush, dir.c_str()) : 0)
    Raise(Fail::kWrite, "cannot flush", dir, e);
  int fd = -1;
  bool own = true;
  for (const Pin& p : Pins())
    if (p.dir == dir) {
      fd = p.fd;
      own = false;
    }
  if (own) {
    do {
      fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // A directory we may write but not read cannot be flushed by us; the
      // renames in it stand all the same.
      if (errno == EACCES) return;
      Raise(Fail::kWrite, "cannot flush", dir);
    }
  }
  // Some file systems do not flush directories (EINVAL); a pin opened for
  // searching only cannot be flushed (EBADF): nothing to wait for.
  const int rc = ::fsync(fd);
  const int err = errno;
  if (own) ::close(fd);
  if (rc != 0 && err != EINVAL && err != ENOTSUP && err != EBADF)
    Raise(Fail::kWrite, "cannot flush", dir, err);
}

}  // namespace detail

void SetCreatedFileOwnership(const FileOwnership& o) { CreatedOwnership() = o; }

void PinDirectoryOf(std::string_view hostPath) {
  const std::string path = Resolve(hostPath);
  PinDirectory(detail::DirOf(path));
  if (const std::optional<std::string> real = detail::FollowTrusted(path))
    PinDirectory(detail::DirOf(*real));
}

void ForgetRunSettings() {
  for (const Pin& p : Pins()) ::close(p.fd);
  Pins().clear();
  CreatedOwnership().reset();
}

}  // namespace tav::fs
