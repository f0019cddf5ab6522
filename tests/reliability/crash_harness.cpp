/*
 * A callback in the forked child appends one framed record per durable operation to a temporary
 * log, and the parent parses that log once the child has ended. PowerLossStates combines those
 * records with the directory as it stands on disk, so it must run before anything rewrites the
 * watched directory. The g-prefixed globals are set in the child after the fork, so the parent's
 * copies keep their initial values. Files are tracked by inode as well as by name, which ties a
 * flush to a file that is renamed later.
 */
#include "reliability/crash_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "support/user_fixture.h"

namespace tav::crash {
namespace {

// Uses lstat, so symbolic links are left out. A directory that cannot be opened gives an empty
// map, just like an empty one.
std::map<std::string, uint64_t> Inodes(const std::string& dir) {
  std::map<std::string, uint64_t> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      struct stat st;
      const std::string p = dir + "/" + e->d_name;
      if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names[e->d_name] = st.st_ino;
    }
    ::closedir(d);
  }
  return names;
}

// The child's side: where the log goes and what is watched.
std::string gWatch;
// Device and inode together identify the watched directory however a path spells it.
struct stat gWatchStat;
int gLogFd = -1;
uint64_t gPauseAt = 0;
int gPaused = -1, gResume = -1;  // pipes to and from the parent

// Only the directory part is looked up, so the leaf need not exist yet, as with a rename's target.
// With /w watched, "/w/A" gives "A", while "/other/A" comes back whole and its slash marks it as
// outside.
std::string LeafIfWatched(const char* path) {
  if (!path) return "";
  std::string p = path;
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos) {
    struct stat st;
    const std::string dir = slash == 0 ? "/" : p.substr(0, slash);
    if (::stat(dir.c_str(), &st) == 0 && st.st_ino == gWatchStat.st_ino &&
        st.st_dev == gWatchStat.st_dev)
      return p.substr(slash + 1);
  }
  return p;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    // Ends the child at once: a log with a gap would mislead the parser, and 99 stands apart from
    // the codes RunInChild gives to exceptions.
    if (w <= 0) ::_exit(99);
    done += size_t(w);
  }
}

void Observer(fault::Op op, const char* path, const char* path2) {
  std::string rec;
  bool dirFlush = false, fileFlush = false;
  uint64_t ino = 0;
  std::string bytes;
  if (op == fault::Op::kFlush && path) {
    struct stat st;
    if (::stat(path, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        dirFlush = st.st_ino == gWatchStat.st_ino && st.st_dev == gWatchStat.st_dev;
      } else if (S_ISREG(st.st_mode) && LeafIfWatched(path).find('/') == std::string::npos) {
        fileFlush = true;
        ino = st.st_ino;
        // The contents are copied now because later writes may change the file, and only what it
        // held at its flush counts as durable.
        bytes = fixture::ReadBytes(path);
      }
    }
  }
  // The byte count lets file contents hold newlines. Nothing separates the contents from the next
  // tag: a flush of "one" logs a count of 3, then "oneP A".
  rec += "R " + std::to_string(fault::Count()) + " " + std::to_string(int(op)) + " " +
         std::to_string(dirFlush) + " " + std::to_string(fileFlush) + " " + std::to_string(ino) +
         " " + std::to_string(bytes.size()) + "\n";
  rec += bytes;
  rec += "P " + LeafIfWatched(path) + "\n";
  rec += "Q " + LeafIfWatched(path2) + "\n";
  for (const auto& [name, i] : Inodes(gWatch)) rec += "E " + std::to_string(i) + " " + name + "\n";
  rec += ".\n";
  WriteAll(gLogFd, rec);
  // The record is already written when the child stops here, and the operation itself waits until
  // the parent's byte arrives.
  if (gPauseAt != 0 && fault::Count() == gPauseAt) {
    char c = 'p';
    if (::write(gPaused, &c, 1) != 1 || ::read(gResume, &c, 1) != 1) ::_exit(98);
  }
}

std::vector<OpRecord> ParseLog(const std::string& log) {
  std::vector<OpRecord> ops;
  size_t pos = 0;
  auto line = [&]() {
    const size_t nl = log.find('\n', pos);
    std::string l = log.substr(pos, nl - pos);
    pos = nl + 1;
    return l;
  };
  while (pos < log.size()) {
    std::istringstream head(line());
    char tag;
    uint64_t seq, ino;
    int op, df, ff;
    size_t n;
    head >> tag >> seq >> op >> df >> ff >> ino >> n;
    OpRecord r;
    r.seq = seq;
    r.op = fault::Op(op);
    r.dirFlush = df;
    r.fileFlush = ff;
    r.flushedInode = ino;
    // Takes exactly n bytes, which leaves pos on the "P" line.
    r.flushedBytes = log.substr(pos, n);
    pos += n;
    r.path = line().substr(2);
    r.path2 = line().substr(2);
    // In "E 123 A b" the search from index 2 finds the space at 5, giving inode 123 and the name
    // "A b", so names may contain spaces.
    for (std::string l = line(); l != "."; l = line()) {
      const size_t sp = l.find(' ', 2);
      r.entries[l.substr(sp + 1)] = std::stoull(l.substr(2, sp - 2));
    }
    ops.push_back(std::move(r));
  }
  return ops;
}

}  // namespace

Files ReadFiles(const std::string& dir) {
  Files files;
  for (const auto& [name, ino] : Inodes(dir)) files[name] = fixture::ReadBytes(dir + "/" + name);
  return files;
}

void PutFiles(const std::string& dir, const Files& files) {
  // Removing everything first makes names that were hard links to one inode come back as separate
  // files.
  for (const auto& [name, ino] : Inodes(dir)) std::filesystem::remove(dir + "/" + name);
  for (const auto& [name, bytes] : files) fixture::WriteBytes(dir + "/" + name, bytes);
}

ChildRun RunInChild(const std::string& watchDir, const Injection& inj,
                    const std::function<int()>& body, uint64_t pauseAt,
                    const std::function<void()>& during) {
  ChildRun run;
  run.before = ReadFiles(watchDir);
  run.beforeInodes = Inodes(watchDir);
  char logName[] = "/tmp/tav-crash-log-XXXXXX";
  const int logFd = ::mkstemp(logName);
  if (logFd < 0) return run;
  int paused[2], resume[2];
  if (::pipe(paused) != 0 || ::pipe(resume) != 0) return run;
  // Unflushed stdio buffers would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(paused[0]);
    ::close(resume[1]);
    gPaused = paused[1];
    gResume = resume[0];
    gPauseAt = pauseAt;
    gWatch = watchDir;
    ::stat(watchDir.c_str(), &gWatchStat);
    gLogFd = logFd;
    // Comes before the arming below, so that nothing armed in the parent carries over into this
    // run.
    fault::Disarm();
    fault::Observe(&Observer);
    if (inj.noHardLinks) fault::Arm(1, fault::Action::kNoHardLinks);
    if (inj.at > 0) fault::Arm(inj.at, inj.action);
    // Each way out of the body must reach _exit, or the child would go on running the caller's
    // code as a second process.
    int code = 3;
    try {
      code = body();
    } catch (const Failure&) {
      code = 1;
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  ::close(paused[1]);
  ::close(resume[0]);
  char c;
  // The parent has closed its own write end, so a child that ends before the pause gives end of
  // file here instead of blocking the read.
  if (pauseAt != 0 && ::read(paused[0], &c, 1) == 1) {
    if (during) during();
    c = 'r';
    if (::write(resume[1], &c, 1) != 1) {
    }
  }
  ::close(paused[0]);
  ::close(resume[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1; killed() looks for an ordinary exit with code 137.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::close(logFd);
  run.ops = ParseLog(fixture::ReadBytes(logName));
  ::unlink(logName);
  return run;
}

uint64_t CountOperations(const std::string& watchDir, bool noHardLinks,
                         const std::function<int()>& body) {
  // The restored files have the same names and bytes but may have new inode numbers.
  const Files before = ReadFiles(watchDir);
  const ChildRun run = RunInChild(watchDir, {0, fault::Action::kNone, noHardLinks}, body);
  PutFiles(watchDir, before);
  return run.ops.size();
}

std::vector<Files> PowerLossStates(const ChildRun& run, const std::string& watchDir,
                                   uint64_t firstNotDone) {
  // The directory as it stood at each step: before the run, before each
  // operation, and now. Inode numbers are reused once a file is gone, so
  // each file is told apart by its inode and how often that inode came back.
  using Key = std::pair<uint64_t, int>;
  // With six operations there are eight entries: 0 is before the run, 1 to 6 precede the
  // operations, and 7 is the present.
  std::vector<std::map<std::string, uint64_t>> states;
  states.push_back(run.beforeInodes);
  for (const OpRecord& r : run.ops) states.push_back(r.entries);
  states.push_back(Inodes(watchDir));

  std::map<uint64_t, int> generation;
  std::vector<std::map<std::string, Key>> keyed;
  std::map<Key, std::string> durable;  // the bytes each file had at its last flush
  // Files that stood before the run count as fully flushed.
  for (const auto& [name, ino] : run.beforeInodes) {
    generation[ino] = 0;
    durable[{ino, 0}] = run.before.at(name);
  }
  size_t lastDirFlush = 0;  // index into states
  for (size_t i = 0; i < states.size(); ++i) {
    if (i > 0) {
      std::set<uint64_t> was, now;
      for (const auto& [n, ino] : states[i - 1]) was.insert(ino);
      for (const auto& [n, ino] : states[i]) now.insert(ino);
      // Comparing sets of inodes, not names, keeps a rename or a second hard link from looking
      // like a new file. If inode 7 vanishes and later returns, its key goes from {7, 0} to {7,
      // 1}, so it does not inherit the old file's bytes.
      for (uint64_t ino : now)
        if (!was.count(ino)) {
          auto g = generation.find(ino);
          if (g == generation.end())
            generation[ino] = 0;
          else
            ++g->second;
        }
    }
    std::map<std::string, Key> k;
    for (const auto& [n, ino] : states[i]) k[n] = {ino, generation[ino]};
    keyed.push_back(k);
    // states[i] for i in 1..ops is the directory before operation i.
    if (i >= 1 && i <= run.ops.size()) {
      const OpRecord& r = run.ops[i - 1];
      if (firstNotDone == 0 || r.seq < firstNotDone) {
        // states[i] precedes operation i, so it is exactly what this flush makes durable.
        if (r.dirFlush) lastDirFlush = i;
        if (r.fileFlush) durable[{r.flushedInode, generation[r.flushedInode]}] = r.flushedBytes;
      }
    }
  }
  // The distinct directory states from the last directory flush on.
  std::vector<size_t> distinct;
  // If the last directory flush is operation 4 and the states from there are {B}, {B, C}, {B, C},
  // {B with C's inode}, the repeat is dropped and three remain.
  for (size_t i = lastDirFlush; i < states.size(); ++i)
    if (distinct.empty() || states[i] != states[distinct.back()]) distinct.push_back(i);
  std::vector<Files> out;
  for (size_t k = distinct.size(); k-- > 0;) {
    Files f;
    for (const auto& [name, key] : keyed[distinct[k]]) {
      // A file never flushed keeps its name but comes back empty.
      auto d = durable.find(key);
      f[name] = d == durable.end() ? std::string() : d->second;
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tav::crash
