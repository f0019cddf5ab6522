#include "platform/identity.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace tav::ident {
namespace {

// More links than this on one path is a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

// The path from the root; nullopt when the current directory cannot be
// named (then nothing relative to it can be judged).
std::optional<std::string> Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  const std::string cwd = buf.data();
  if (path.empty() || path == ".") return cwd;
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

std::string Child(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    const size_t j = std::min(path.find('/', i), path.size());
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::optional<std::string> ReadLink(const std::string& path) {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0 || size_t(n) >= buf.size()) return std::nullopt;
  return std::string(buf.data(), size_t(n));
}

// What a link leads to, as a path of its own.
std::string LinkTarget(const std::string& link, const std::string& target) {
  return target[0] == '/' ? target : Child(Parent(link), target);
}

bool RootOnly(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & 022) == 0; }

// A directory above the one written in: nobody but root may rename or
// remove root's names in it.
bool SafeAbove(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == 0 &&
         ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

bool RootOnlyDirectory(const std::string& dir) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && RootOnly(st);
}

std::string Shown(const std::string& posixPath) { return cp437::NameFromUtf8(posixPath); }

// Walks the path name by name from the root, as the kernel resolves it, and
// judges every directory it passes through; the first one others can write
// is the answer.
std::optional<std::string> Walk(const std::string& path, PathUse use) {
  const std::optional<std::string> absolute = Absolute(path);
  if (!absolute) return Shown(path);
  std::deque<std::string> todo = Components(*absolute);
  std::string dir = "/";
  struct stat st;
  if (::lstat("/", &st) != 0 || !SafeAbove(st)) return Shown("/");
  // Where a new name would be made: that directory must be root's alone.
  auto createdIn = [](const std::string& d) -> std::optional<std::string> {
    if (RootOnlyDirectory(d)) return std::nullopt;
    return Shown(d);
  };
  if (todo.empty()) return createdIn(dir);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.front();
    todo.pop_front();
    const bool last = todo.empty();
    if (name == "." || name == "..") {
      if (name == "..") dir = Parent(dir);
      if (last) return createdIn(dir);
      continue;
    }
    const std::string next = Child(dir, name);
    // Files made, renamed or deleted beside the name go into the directory
    // that holds it (and, behind a link, into the one that holds its target).
    if (last && use == PathUse::kFilesBeside && !RootOnlyDirectory(dir)) return Shown(dir);
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT) return createdIn(dir);
      return Shown(next);
    }
    if (S_ISLNK(st.st_mode)) {
      // The link's own directory was judged on the way here; what it leads
      // to is walked like the rest of the path.
      if (st.st_uid != 0 || ++links > kMaxLinks) return Shown(next);
      const std::optional<std::string> target = ReadLink(next);
      if (!target) return Shown(next);
      std::deque<std::string> spliced = Components(*target);
      todo.insert(todo.begin(), spliced.begin(), spliced.end());
      if ((*target)[0] == '/') dir = "/";
      if (todo.empty()) return createdIn(dir);  // a link to "/"
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (last) {
        if (use == PathUse::kFilesBeside)
          return std::nullopt;  // a directory beside: its holder judged
        return RootOnly(st) ? std::nullopt : std::optional<std::string>(Shown(next));
      }
      if (!SafeAbove(st)) return Shown(next);
      dir = next;
      continue;
    }
    // A file. In the middle of the path nothing can stand below it; at the
    // end, a file read must be root's alone, and a file in a place a
    // directory was named holds no entries to write.
    if (!last) return std::nullopt;
    if (use == PathUse::kReadFile && !RootOnly(st)) return Shown(next);
    return std::nullopt;
  }
  return std::nullopt;
}

[[noreturn]] void Fails(const std::string& what, uint32_t uid) {
  const int err = errno;
  Throw(Fail::kInternal, what + " (uid " + std::to_string(uid) + "): " + std::strerror(err));
}

}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

std::optional<fs::FileOwnership> OwnerOfName(std::string_view hostPath) {
  const std::optional<std::string> absolute = Absolute(fs::Resolve(hostPath));
  if (!absolute) return std::nullopt;
  std::string path = *absolute;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode) && st.st_uid == 0) {
      const std::optional<std::string> target = ReadLink(path);
      if (!target) return std::nullopt;
      path = LinkTarget(path, *target);
      continue;
    }
    fs::FileOwnership o{uint32_t(st.st_uid), uint32_t(st.st_gid), uint32_t(st.st_mode & 07777)};
    if (S_ISLNK(st.st_mode)) {
      // Another account's link: that account's name. Its bits say nothing;
      // the file it leads to does.
      struct stat target;
      o.mode = ::stat(path.c_str(), &target) == 0 ? uint32_t(target.st_mode & 07777) : 0600;
    }
    return o;
  }
  return std::nullopt;
}

void BecomeAccount(uint32_t uid, uint32_t fileGid) {
  gid_t gid = gid_t(fileGid);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size_t(size > 0 ? size : 16384));
  struct passwd pw;
  struct passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(uid_t(uid), &pw, buf.data(), buf.size(), &found)) == ERANGE)
    buf.resize(buf.size() * 2);
  // Groups first: once the user changes, the right to change them is gone.
  if (rc == 0 && found) {
    gid = found->pw_gid;
    if (::initgroups(found->pw_name, gid) != 0)
      Fails("cannot take the groups of the BBS's account", uid);
  } else if (::setgroups(1, &gid) != 0) {
    Fails("cannot take the group of the BBS's files", uid);
  }
  if (::setresgid(gid, gid, gid) != 0) Fails("cannot take the group of the BBS's account", uid);
  if (::setresuid(uid_t(uid), uid_t(uid), uid_t(uid)) != 0)
    Fails("cannot take the identity of the BBS's account", uid);
  if (::setuid(0) == 0 || ::geteuid() != uid_t(uid) || ::getuid() != uid_t(uid) ||
      ::getegid() != gid || ::getgid() != gid)
    Throw(Fail::kInternal,
          "root could be taken back after taking the identity of uid " + std::to_string(uid));
}

std::optional<std::string> OthersCanChange(std::string_view hostPath, PathUse use) {
  return Walk(fs::Resolve(hostPath), use);
}

std::optional<bool> MayChangeEntriesOf(std::string_view hostDir) {
  const std::string dir = fs::Resolve(hostDir);
  const std::string path = dir.empty() ? "." : dir;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace tav::ident
