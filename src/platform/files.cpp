#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/durable.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/trusted_path.h"

namespace tav::fs {
namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool HasDrive(std::string_view p) { return p.size() >= 2 && p[1] == ':' && IsLetter(p[0]); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Error texts are program text, so the path goes back to CP437.
std::string Describe(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + cp437::NameFromUtf8(path) + ": " + std::strerror(err);
}

[[noreturn]] void Raise(Fail code, const char* what, const std::string& path, int err = errno) {
  Throw(code, Describe(what, path, err));
}

bool LExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// A regular file under the name, reached through trusted links only: another
// account's link counts as no file.
bool IsRegular(const std::string& path) {
  struct stat st;
  return detail::StatTrusted(path, st) == 0 && S_ISREG(st.st_mode);
}

// Calls f with each name of a directory (UTF-8), "." and ".." left out.
template <class F>
void ForEachEntry(const std::string& dir, F&& f) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    f(std::string_view(e->d_name));
  }
  ::closedir(d);
}

// Characters at which two names of the same length agree in case too.
size_t SameCase(std::string_view a, std::string_view b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] == b[i];
  return n;
}

// The name under which `name` exists in `dir`: the exact name when it exists,
// else the differently-cased one closest to it in spelling (so "users.EXT"
// finds users.ext before USERS.EXT; the least of equals, so the choice never
// depends on the directory's order); nullopt when none exists.
std::optional<std::string> FindInDir(const std::string& dir, const std::string& name) {
  if (LExists(Join(dir, name))) return name;
  std::optional<std::string> best;
  size_t bestSame = 0;
  ForEachEntry(dir, [&](std::string_view entry) {
    if (!EqualNoCase(entry, name)) return;
    const size_t same = SameCase(entry, name);
    if (!best || same > bestSame || (same == bestSame && entry < *best)) {
      best = std::string(entry);
      bestSame = same;
    }
  });
  return best;
}

// The directory a host path starts from: a drive's mapping, the root, or ""
// (the current directory) for relative paths; `rest` gets what follows.
std::string StartDir(std::string_view host, std::string_view& rest) {
  if (HasDrive(host)) {
    rest = host.substr(2);
    const std::string var = std::string("TAV_DRIVE_") + Upper(host[0]);
    const char* mapped = std::getenv(var.c_str());
    return mapped && *mapped ? std::string(mapped) : std::string("/");
  }
  rest = host;
  if (!host.empty() && IsSep(host[0])) return "/";
  return "";
}

// Splits a host path into its directory part and last component.
void SplitLast(std::string_view host, std::string_view& dir, std::string_view& last) {
  size_t cut = HasDrive(host) ? 2 : 0;
  for (size_t i = host.size(); i > cut; --i) {
    if (IsSep(host[i - 1])) {
      cut = i;
      break;
    }
  }
  dir = host.substr(0, cut);
  last = host.substr(cut);
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool MatchFrom(std::string_view p, std::string_view n) {
  // Iterative glob with one back-track point for the last '*'.
  size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == '?' || Upper(p[pi]) == Upper(n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

int OpenFlags(Mode mode) {
  switch (mode) {
    case Mode::kRead: return O_RDONLY;
    case Mode::kWrite: return O_WRONLY | O_CREAT;
    case Mode::kReadWrite: return O_RDWR | O_CREAT;
    case Mode::kAppend: return O_WRONLY | O_APPEND | O_CREAT;
  }
  return O_RDONLY;
}

using detail::kNotRegular;

// Opens a regular file, the link rule applied (see trusted_path.h): -1 with
// errno set, or kNotRegular. The open itself never waits, so a FIFO or a
// device in a host file's place is refused instead of hanging the program.
int OpenFd(const std::string& path, int flags, detail::NewFile kind = detail::NewFile::kShared) {
  return detail::OpenTrusted(path, flags, kind);
}

[[noreturn]] void RaiseOpen(int fd, const std::string& path) {
  if (fd == kNotRegular) Throw(Fail::kOpen, "cannot open " + cp437::NameFromUtf8(path) + ": not a regular file");
  Raise(Fail::kOpen, "cannot open", path);
}

// Creates `path` with O_EXCL: the descriptor, or -1 when a file of that name
// is already there; any other failure throws kOpen.
int CreateFd(const std::string& path, int flags, detail::NewFile kind = detail::NewFile::kShared) {
  const int fd = OpenFd(path, flags | O_CREAT | O_EXCL, kind);
  if (fd == kNotRegular) RaiseOpen(fd, path);
  if (fd < 0 && errno != EEXIST) Raise(Fail::kOpen, "cannot create", path);
  return fd;
}

using detail::DirOf;
using detail::Locate;

void WriteAllFd(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) Raise(Fail::kWrite, "cannot write", path, w == 0 ? ENOSPC : errno);
    p += w;
    n -= size_t(w);
  }
}

}  // namespace

bool IsAbsolute(std::string_view hostPath) {
  return HasDrive(hostPath) || (!hostPath.empty() && IsSep(hostPath[0]));
}

std::string Resolve(std::string_view hostPath) {
  std::string_view rest;
  std::string path = StartDir(hostPath, rest);
  // A drive is a root of its own: ".." at its top stays there, as on the
  // host, so no path climbs out of the directory the drive maps to. Below
  // the top ".." takes back the last component.
  const bool drive = HasDrive(hostPath);
  struct Step {
    size_t length;  // of path before the component
    bool lookUp;
  };
  std::vector<Step> steps;
  bool lookUp = true;  // once a component is missing, nothing below it exists
  size_t i = 0;
  while (i < rest.size()) {
    if (IsSep(rest[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    std::string name = cp437::NameToUtf8(rest.substr(i, j - i));
    if (drive && (name == "." || name == "..")) {
      if (name == ".." && !steps.empty()) {
        path.resize(steps.back().length);
        lookUp = steps.back().lookUp;
        steps.pop_back();
      }
      i = j;
      continue;
    }
    if (drive) steps.push_back({path.size(), lookUp});
    if (lookUp) {
      if (auto found = FindInDir(path, name)) {
        name = *found;
      } else {
        lookUp = false;
      }
    }
    path = Join(path, name);
    i = j;
  }
  return path;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (MatchFrom(pattern, name)) return true;
  // "*.*" and "NAME*.*" also take names without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

std::vector<std::string> Glob(std::string_view literal, std::string_view wildcards) {
  std::string_view dirHost, lead;
  SplitLast(literal, dirHost, lead);
  std::vector<std::string> out;
  if (wildcards.empty()) {
    std::string p = Resolve(literal);
    if (!lead.empty() && IsRegular(p)) out.push_back(std::move(p));
    return out;
  }
  // The literal start of the last component is compared in the file
  // system's own bytes, so a character CP437 cannot hold still matches only
  // itself; the wildcard rest is matched on the names' CP437 form.
  const std::string dir = Resolve(dirHost);
  const std::string leadName = cp437::NameToUtf8(lead);
  const bool dotted = wildcards.size() >= 2 && wildcards.substr(wildcards.size() - 2) == ".*";
  ForEachEntry(dir, [&](std::string_view entry) {
    if (entry.size() < leadName.size() || !EqualNoCase(entry.substr(0, leadName.size()), leadName))
      return;
    const std::string rest = cp437::NameFromUtf8(entry.substr(leadName.size()));
    // "*.*" and "NAME*.*" also take names without an extension.
    const bool match = MatchFrom(wildcards, rest) ||
                       (dotted && entry.find('.') == std::string_view::npos &&
                        MatchFrom(wildcards.substr(0, wildcards.size() - 2), rest));
    if (!match) return;
    std::string p = Join(dir, std::string(entry));
    if (IsRegular(p)) out.push_back(std::move(p));
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Glob(std::string_view hostPattern) {
  std::string_view dirHost, last;
  SplitLast(hostPattern, dirHost, last);
  if (!HasWildcards(last)) return Glob(hostPattern, {});
  return Glob(dirHost, last);
}

bool FileExists(std::string_view hostPath) { return !Glob(hostPath, {}).empty(); }

bool AnyFileMatches(std::string_view literal, std::string_view wildcards) {
  return !Glob(literal, wildcards).empty();
}

bool NamesExistingPath(std::string_view hostPath) {
  struct stat st;
  return !hostPath.empty() && ::lstat(cp437::NameToUtf8(hostPath).c_str(), &st) == 0;
}

// --- File ---

File::File(std::string_view hostPath, Mode mode) {
  std::string path = Resolve(hostPath);
  const int fd = OpenFd(path, OpenFlags(mode));
  if (fd < 0) RaiseOpen(fd, path);
  *this = File(fd, std::move(path), mode == Mode::kAppend);
}

std::optional<File> File::TryOpen(std::string_view hostPath, Mode mode) {
  std::string path = Resolve(hostPath);
  const int fd = OpenFd(path, OpenFlags(mode));
  if (fd < 0) return std::nullopt;
  return File(fd, std::move(path), mode == Mode::kAppend);
}

std::optional<File> File::CreateNew(std::string_view hostPath, Mode mode) {
  std::string path = Resolve(hostPath);
  if (LExists(path)) return std::nullopt;
  const int fd = CreateFd(path, OpenFlags(mode));
  if (fd < 0) return std::nullopt;
  return File(fd, std::move(path), mode == Mode::kAppend);
}

File::File(int fd, std::string path, bool append) : fd_(fd), path_(std::move(path)), append_(append) {
  struct stat st;
  if (::fstat(fd_, &st) == 0) id_ = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

File::File(File&& o) noexcept
    : fd_(o.fd_), path_(std::move(o.path_)), append_(o.append_), id_(o.id_) {
  o.fd_ = -1;
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    append_ = o.append_;
    id_ = o.id_;
    o.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

size_t File::ReadAt(int64_t offset, void* buf, size_t n) {
  if (offset < 0) Throw(Fail::kSeek, "negative offset in " + cp437::NameFromUtf8(path_));
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, off_t(offset + int64_t(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Raise(Fail::kRead, "cannot read", path_);
    if (r == 0) break;  // end of file
    done += size_t(r);
  }
  return done;
}

void File::ReadExact(int64_t offset, void* buf, size_t n) {
  if (ReadAt(offset, buf, n) != n)
    Throw(Fail::kRead, "short read in " + cp437::NameFromUtf8(path_));
}

void File::WriteAt(int64_t offset, const void* buf, size_t n) {
  if (offset < 0) Throw(Fail::kSeek, "negative offset in " + cp437::NameFromUtf8(path_));
  // An injected partial write puts its first bytes on disk for real.
  const fault::WriteVerdict verdict = fault::WritePoint(path_.c_str(), n);
  const size_t upTo = verdict.error ? verdict.allowed : n;
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  int err = verdict.error;
  while (done < upTo) {
    const ssize_t w = ::pwrite(fd_, p + done, upTo - done, off_t(offset + int64_t(done)));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w == 0 ? ENOSPC : errno;
      break;
    }
    done += size_t(w);
  }
  if (done == n && !verdict.error) return;
  if (done == 0) Raise(Fail::kWrite, "cannot write", path_, err);
  throw ShortWrite(Describe("cannot write", path_, err) + " (" + std::to_string(done) + " of " +
                       std::to_string(n) + " bytes written)",
                   offset, done);
}

int64_t File::Append(const void* buf, size_t n) {
  if (!append_) Throw(Fail::kInternal, "append on a file not opened for appending");
  if (n == 0) return Length();
  const fault::WriteVerdict verdict = fault::WritePoint(path_.c_str(), n);
  if (verdict.error && verdict.allowed == 0) Raise(Fail::kWrite, "cannot append", path_, verdict.error);
  // One write(2): with O_APPEND the kernel moves to the end and writes as one
  // step, so appenders on other descriptors can never land in between. The
  // write leaves this descriptor's own offset just past our bytes, and no
  // other descriptor can move it, so that offset minus the count written is
  // where they went.
  const size_t want = verdict.error ? verdict.allowed : n;
  ssize_t w;
  do {
    w = ::write(fd_, buf, want);
  } while (w < 0 && errno == EINTR);
  if (w < 0) Raise(Fail::kWrite, "cannot append to", path_);
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end < 0) Raise(Fail::kSeek, "cannot tell offset in", path_);
  const int64_t at = int64_t(end) - int64_t(w);
  if (size_t(w) == n) return at;
  // A short append is not continued: a second write could land behind
  // another appender's bytes, splitting ours in two.
  const int err = verdict.error ? verdict.error : ENOSPC;
  if (w == 0) Raise(Fail::kWrite, "cannot append to", path_, err);
  throw ShortWrite(Describe("short append to", path_, err) + " (" + std::to_string(w) + " of " +
                       std::to_string(n) + " bytes written at offset " + std::to_string(at) + ")",
                   at, size_t(w));
}

int64_t File::AppendWhole(const void* buf, size_t n) {
  try {
    return Append(buf, n);
  } catch (const ShortWrite& w) {
    CutBackAppend(w);
    throw;
  }
}

bool File::CutBackAppend(const ShortWrite& w) noexcept {
  if (fd_ < 0 || w.written() == 0) return false;
  // The look at the length and the cut, back to back.
  const auto cut = [&] {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    if (int64_t(st.st_size) != w.offset() + int64_t(w.written())) return -1;
    return ::ftruncate(fd_, off_t(w.offset()));
  };
  return fault::Guarded(fault::Op::kTruncate, path_.c_str(), cut) == 0;
}

int64_t File::Length() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) Raise(Fail::kRead, "cannot stat", path_);
  return int64_t(st.st_size);
}

void File::Truncate(int64_t length) {
  if (length < 0) Raise(Fail::kWrite, "cannot truncate", path_, EINVAL);
  const auto cut = [&] { return ::ftruncate(fd_, off_t(length)); };
  if (fault::Guarded(fault::Op::kTruncate, path_.c_str(), cut) != 0)
    Raise(Fail::kWrite, "cannot truncate", path_);
}

void File::StartWriteback(int64_t offset, int64_t n) {
  ::sync_file_range(fd_, off_t(offset), off_t(n), SYNC_FILE_RANGE_WRITE);
}

void File::Sync() {
  if (const int e = fault::Point(fault::Op::kFlush, path_.c_str()))
    Raise(Fail::kWrite, "cannot flush", path_, e);
  if (::fsync(fd_) != 0) Raise(Fail::kWrite, "cannot flush", path_);
}

void File::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Raise(Fail::kWrite, "cannot close", path_);
}

// --- whole files ---

int64_t Length(std::string_view hostPath) {
  const std::string path = Resolve(hostPath);
  struct stat st;
  if (detail::StatTrusted(path, st) != 0) Raise(Fail::kOpen, "cannot open", path);
  if (S_ISDIR(st.st_mode)) Raise(Fail::kOpen, "cannot open", path, EISDIR);
  return int64_t(st.st_size);
}

std::string ReadAll(std::string_view hostPath) {
  File f(hostPath, Mode::kRead);
  std::string data;
  char buf[65536];
  for (;;) {
    const size_t r = f.ReadAt(int64_t(data.size()), buf, sizeof buf);
    if (r == 0) break;
    data.append(buf, r);
  }
  return data;
}

void Delete(std::string_view hostPath) {
  const std::string path = Resolve(hostPath);
  if (detail::UnlinkAt(path) != 0) Raise(Fail::kDelete, "cannot delete", path);
}

bool DeleteIfExists(std::string_view hostPath) {
  const std::string path = Resolve(hostPath);
  // Only files and links are tav's to delete: a directory (or a FIFO, a
  // device) under a companion file's name is no such file and stays.
  struct stat st;
  if (detail::StatNoFollow(path, st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return false;
  if (detail::UnlinkAt(path) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == EISDIR) return false;
  Raise(Fail::kDelete, "cannot delete", path);
}

namespace {

FileId IdOfName(const std::string& path) {
  struct stat st;
  if (detail::StatNoFollow(path, st) != 0) return {};
  return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

}  // namespace

void CheckedRename(const std::string& from, const std::string& to, const FileId* expected) {
  if (expected && IdOfName(from) != *expected)
    Throw(Fail::kRename, cp437::NameFromUtf8(from) +
                             " no longer stands for the file tav wrote; " +
                             cp437::NameFromUtf8(to) + " was left as it was");
  if (detail::RenameAt(from, to) != 0) Raise(Fail::kRename, "cannot rename", from);
  if (!expected || IdOfName(to) == *expected) return;
  // Another account swapped the temporary's name between the look and the
  // rename (a moment of two system calls), so its thing now stands under
  // the target's name. A link of another account is taken away again: a
  // program that trusts the name must not be led by it. Anything else stays
  // for the operator to look at.
  struct stat st;
  const bool planted = detail::StatNoFollow(to, st) == 0 && S_ISLNK(st.st_mode) &&
                       !detail::TrustedOwner(st.st_uid);
  if (planted) detail::UnlinkAt(to);
  Throw(Fail::kRename, cp437::NameFromUtf8(to) +
                           " was swapped by another account during the rename" +
                           (planted ? "; its link there was removed" : ""));
}

void Rename(std::string_view fromHost, std::string_view toHost, const FileId* expected) {
  // Over a trusted link, the real file is replaced and the link stays.
  CheckedRename(Resolve(fromHost), RealPath(toHost), expected);
}

std::string RealPath(std::string_view hostPath) {
  const std::string path = Resolve(hostPath);
  return detail::FollowTrusted(path).value_or(path);
}

std::string BesideRealFile(std::string_view hostPath, std::string_view ext) {
  auto swapExt = [&](std::string_view p) {
    size_t cut = p.size();
    for (size_t i = p.size(); i > 0; --i) {
      if (IsSep(p[i - 1]) || (i - 1 == 1 && HasDrive(p))) break;
      if (p[i - 1] == '.') {
        cut = i - 1;
        break;
      }
    }
    return std::string(p.substr(0, cut)) + std::string(ext);
  };
  const std::string path = Resolve(hostPath);
  const std::optional<std::string> real = detail::FollowTrusted(path);
  if (!real || *real == path) return swapExt(hostPath);
  return swapExt(cp437::NameFromUtf8(*real));
}

// A process stopped between writing its private name and linking it into
// place leaves that name behind; the process number in it tells whether its
// owner still runs. Names of running processes (another creator at work)
// stay.
static void RemoveStalePrivateNames(const std::string& dir, const std::string& leaf) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = "." + leaf + ".";
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".new") != 0)
      continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (end == name.c_str() + prefix.size() || *end != '.' || pid <= 0) continue;
    if (pid_t(pid) != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)) continue;
    stale.push_back(dir + "/" + name);
  }
  ::closedir(d);
  for (const std::string& p : stale) detail::UnlinkAt(p);
}

bool CreateExclusive(std::string_view hostPath, std::string_view content) {
  const std::string path = Resolve(hostPath);
  if (LExists(path)) return false;
  auto createPlain = [&]() -> bool {
    const int fd = CreateFd(path, O_WRONLY);
    if (fd < 0) return false;
    try {
      WriteAllFd(fd, content.data(), content.size(), path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return true;
  };
  if (content.empty()) return createPlain();

  // Write the content under a private name beside the target, then link it
  // into place: link(2) fails with EEXIST when another process got there
  // first, and the target never stands there without its content.
  const std::string dir = DirOf(path);
  const size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  RemoveStalePrivateNames(dir, leaf);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = Join(dir, "." + leaf + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".new");
    fd = CreateFd(temp, O_WRONLY);
  }
  if (fd < 0) Raise(Fail::kOpen, "cannot create", temp, EEXIST);
  try {
    WriteAllFd(fd, content.data(), content.size(), temp);
    if (::fsync(fd) != 0) Raise(Fail::kWrite, "cannot flush", temp);
  } catch (...) {
    ::close(fd);
    ::unlinkat(Locate(temp).dir, Locate(temp).name.c_str(), 0);
    throw;
  }
  ::close(fd);
  const int linked = detail::LinkAt(temp, path);
  const int err = errno;
  ::unlinkat(Locate(temp).dir, Locate(temp).name.c_str(), 0);
  if (linked == 0) {
    try {
      detail::SyncDirectory(dir, false);
    } catch (const Failure&) {
      // The file stands with its content; only its flush is not known.
    }
    return true;
  }
  if (err == EEXIST) return false;
  // No hard links on this file system: exclusive create, then write.
  return createPlain();
}

TextReader::TextReader(std::string_view hostPath) : file_(hostPath, Mode::kRead) {}

int TextReader::Peek() {
  if (pos_ == buf_.size()) {
    buf_.resize(65536);
    const size_t got = file_.ReadAt(offset_, buf_.data(), buf_.size());
    buf_.resize(got);
    offset_ += int64_t(got);
    pos_ = 0;
    if (got == 0) return -1;
  }
  return uint8_t(buf_[pos_]);
}

int TextReader::Get() {
  const int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

bool TextReader::NextLine(std::string& line, size_t maxLength, size_t maxBlankRun) {
  constexpr int kCtrlZ = 0x1A;
  line.clear();
  if (done_) return false;
  size_t blanks = 0;
  bool onlyZ = true, any = false;
  auto keep = [&](char c) {
    blanks = c == ' ' ? blanks + 1 : 0;
    if (blanks > maxBlankRun || line.size() >= maxLength) return;
    line += c;
  };
  // Ctrl-Z bytes are held back until something other than the end of the
  // file follows them: only a run that ends the file is the end-of-text mark.
  size_t heldZ = carriedZ_;
  carriedZ_ = 0;
  auto release = [&] {
    for (; heldZ > 0; --heldZ) keep(char(kCtrlZ));
  };
  for (;;) {
    if (line.size() >= maxLength && heldZ == 0 && Peek() >= 0) {
      // Nothing more is kept: pass over the rest of the buffer up to the
      // next line end or mark at once.
      size_t end = pos_;
      while (end < buf_.size() && buf_[end] != '\n' && buf_[end] != '\r' && buf_[end] != char(kCtrlZ))
        ++end;
      if (end > pos_) {
        any = true;
        onlyZ = false;
        pos_ = end;
        continue;
      }
    }
    const int c = Get();
    if (c < 0) {
      done_ = true;
      return any;  // held marks at the very end are dropped
    }
    if (c == kCtrlZ) {
      ++heldZ;
      continue;
    }
    release();
    if (c == '\n' || c == '\r') {
      if (c == '\r' && Peek() == '\n') Get();
      break;
    }
    any = true;
    onlyZ = false;
    keep(char(c));
  }
  // A line of nothing but the mark is the mark too when only marks follow
  // it to the end of the file ("text CR LF ^Z CR LF").
  if (onlyZ && !line.empty()) {
    size_t ahead = 0;
    while (Peek() == kCtrlZ) {
      Get();
      ++ahead;
    }
    if (Peek() < 0) {
      done_ = true;
      return false;
    }
    carriedZ_ = ahead;
  }
  return true;
}

std::vector<std::string> ReadTextLines(std::string_view hostPath) {
  TextReader reader(hostPath);
  std::vector<std::string> lines;
  std::string line;
  while (reader.NextLine(line)) lines.push_back(line);
  return lines;
}

void ReplaceFile(std::string_view targetHost, std::string_view tempHost, std::string_view backupHost) {
  if (!backupHost.empty()) {
    ReplaceWithBackup(targetHost, tempHost, backupHost);
    return;
  }
  const std::string target = RealPath(targetHost), temp = Resolve(tempHost);
  struct stat tmp, old;
  if (detail::StatNoFollow(temp, tmp) != 0 || !S_ISREG(tmp.st_mode))
    Raise(Fail::kRename, "cannot replace with", temp, ENOENT);
  const FileId id{uint64_t(tmp.st_dev), uint64_t(tmp.st_ino)};
  // The new file takes the old one's permissions, so the BBS (often another
  // user or group) can still write it; they are given through a descriptor
  // of the file that is renamed, never by name.
  if (detail::StatNoFollow(target, old) == 0 && S_ISREG(old.st_mode)) {
    const int fd = detail::OpenTrusted(temp, O_RDONLY, detail::NewFile::kTemporary);
    if (fd < 0) Raise(Fail::kRename, "cannot replace with", temp);
    struct stat now;
    const bool same = ::fstat(fd, &now) == 0 && now.st_ino == tmp.st_ino && now.st_dev == tmp.st_dev;
    try {
      if (same) detail::GiveOwnership(fd, old.st_uid, old.st_gid, old.st_mode, temp);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  CheckedRename(temp, target, &id);
  detail::SyncDirectory(DirOf(target));
}

}  // namespace tav::fs
