#include "reliability/attack_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tav::attack {

std::string IdsTaken() {
  std::string taken;
  for (uint32_t uid : {kBbsAccount.uid, kOutsider.uid, kOperator.uid, kIntruder.uid})
    if (::getpwuid(uid_t(uid))) taken += " uid " + std::to_string(uid);
  for (uint32_t gid : {kBbsAccount.gid, kOutsider.gid, kOperator.gid, kSharedGroup})
    if (::getgrgid(gid_t(gid))) taken += " gid " + std::to_string(gid);
  return taken;
}

FileState StateOf(const std::string& path) {
  FileState s;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  s.mode = st.st_mode & 07777;
  s.ino = st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    s.link = true;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n > 0) s.target.assign(buf, size_t(n));
  } else if (S_ISREG(st.st_mode)) {
    s.bytes = fixture::ReadWholeFile(path);
  }
  return s;
}

std::string Describe(const FileState& s) {
  if (!s.exists) return "missing";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", s.mode);
  std::string d = std::to_string(s.uid) + ":" + std::to_string(s.gid) + " mode " + mode;
  if (s.link) return "link to " + s.target + ", " + d;
  return d + ", " + std::to_string(s.bytes.size()) + " bytes";
}

std::vector<std::string> SetIdFiles(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_ISUID | S_ISGID)))
      found.push_back(it->path().lexically_relative(dir).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void ChownTree(const std::string& dir, uint32_t uid, uint32_t gid) {
  auto own = [&](const std::filesystem::path& p) {
    if (::lchown(p.c_str(), uid_t(uid), gid_t(gid)) != 0)
      throw std::runtime_error("cannot chown " + p.string());
  };
  own(dir);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) own(e.path());
}

void CopyTree(const std::string& from, const std::string& to) {
  const std::string cmd = "cp -a " + fixture::ShellQuote(from) + " " + fixture::ShellQuote(to);
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot copy " + from);
}

void PlantLink(const std::string& path, const std::string& target, const Account& owner) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (::symlink(target.c_str(), path.c_str()) != 0 ||
      ::lchown(path.c_str(), uid_t(owner.uid), gid_t(owner.gid)) != 0)
    throw std::runtime_error("cannot plant a link at " + path);
}

// --- Attacker ---

namespace {

void WriteByte(int fd, char c) {
  while (::write(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

Attacker::Attacker(const Account& as,
                   const std::function<void(const std::function<void()>&, const Report&)>& body) {
  int ready[2], report[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make the attacker's pipes");
  const std::vector<gid_t> groups(as.groups.begin(), as.groups.end());
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork the attacker");
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(report[0]);
    // Dies with the test, whatever happens to it.
    ::signal(SIGPIPE, SIG_DFL);
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid_t(as.gid)) != 0 ||
        ::setuid(uid_t(as.uid)) != 0)
      ::_exit(126);
    const int readyFd = ready[1], reportFd = report[1];
    body([readyFd] { WriteByte(readyFd, 'r'); }, [reportFd](char c) { WriteByte(reportFd, c); });
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(report[1]);
  reportFd_ = report[0];
  // The attack is only worth something once it is in place.
  pollfd p{ready[0], POLLIN, 0};
  char c = 0;
  const bool isReady = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!isReady) {
    Stop();
    throw std::runtime_error("the attacker did not get ready");
  }
}

std::string Attacker::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (reportFd_ >= 0) {
    char buf[256];
    for (;;) {
      const ssize_t n = ::read(reportFd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      reported_.append(buf, size_t(n));
    }
    ::close(reportFd_);
    reportFd_ = -1;
  }
  return reported_;
}

Attacker::~Attacker() { Stop(); }

namespace {

// An inotify descriptor on the directory's creations and arrivals; the
// caller's `ready` is called once it watches.
int WatchCreations(const std::string& dir, const std::function<void()>& ready) {
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) ::_exit(125);
  ready();
  return fd;
}

// Calls f with the name of every event, until f returns false.
template <class F>
void ForEachEvent(int fd, F&& f) {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(124);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (e->len > 0 && !f(std::string(e->name))) return;
    }
  }
}

}  // namespace

void SwapWhenCreated(const std::string& dir, const std::string& trigger,
                     const std::vector<Rename>& renames, const std::function<void()>& ready,
                     const Attacker::Report& report) {
  const int fd = WatchCreations(dir, ready);
  const std::string triggerPath = dir + "/" + trigger;
  ForEachEvent(fd, [&](const std::string& name) {
    if (name != trigger) return true;
    struct stat st;
    // Our own rename of a link onto the name shows as an arrival too.
    if (::lstat(triggerPath.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return true;
    bool all = true;
    for (const Rename& r : renames)
      all = ::rename((dir + "/" + r.from).c_str(), (dir + "/" + r.to).c_str()) == 0 && all;
    report(all ? 'S' : 'F');
    return false;
  });
  for (;;) ::pause();
}

void ReadWhenCreated(const std::string& dir, const std::vector<std::string>& names,
                     const std::function<void()>& ready, const Attacker::Report& report) {
  const int fd = WatchCreations(dir, ready);
  ForEachEvent(fd, [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) return true;
    const int file = ::open((dir + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
      ::close(file);
      report('R');
    } else {
      report(errno == EACCES ? 'D' : 'G');
    }
    return true;
  });
}

}  // namespace tav::attack
