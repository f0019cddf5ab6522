#pragma once
// Durable file operations for the whole-file rewrites: fresh temporaries,
// flushes of files and directories, the backup-keeping replace, truncation
// and the one lock that keeps two whole-file operations apart. Every durable
// operation here and in files.h (create, write, flush, link, rename, delete,
// truncate) passes the fault-injection point of fault_injection.h.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tav::fs {

// Removes a stale file of that name (any case) and creates it empty,
// exclusively, for reading and writing. Throws Failure(kOpen/kDelete).
File CreateFresh(std::string_view hostPath);

// Opens an existing regular file without creating it and without waiting
// (a FIFO, device or directory in its place is refused). nullopt when there
// is no regular file of that name; other failures (no permission) throw
// Failure(kOpen).
std::optional<File> OpenExisting(std::string_view hostPath, Mode mode);

// The names (CP437, as host paths spell them) of the entries of a directory
// that are not directories themselves, in the directory's order, read in one
// listing. Empty when the directory is missing or cannot be read.
std::vector<std::string> ListDirectory(std::string_view hostDir);

// Deletes the named entries (as ListDirectory gave them) of one directory,
// which is resolved once for all of them. A name already gone is no error.
// Returns the number deleted; throws Failure(kDelete).
uint32_t DeleteFromDirectory(std::string_view hostDir, const std::vector<std::string>& names);

// fsync of the directory that holds `hostPath`. Throws Failure(kWrite).
void SyncDirectoryOf(std::string_view hostPath);

// Asks the system to give back the memory that caches a file about to be
// replaced (an old backup), so that the pages of the file written next come
// from memory just freed rather than from memory the system has not touched
// for a while, which costs far more to hand out in a virtual machine. Only
// a hint: nothing of the file changes, and a missing file or a failure is
// no error. Nothing is released when the name stands for `inUse` (a backup
// linked to the file being read).
void ReleaseCachedPages(std::string_view hostPath, const FileId& inUse) noexcept;

// Cuts an existing file back to `length` bytes and flushes it. Throws
// Failure(kOpen) when it cannot be opened, Failure(kWrite) otherwise.
void TruncateTo(std::string_view hostPath, int64_t length);

// The file's owner, group and permission bits (set-id and sticky bits left
// out), and a way to give them to another file through its descriptor
// (owner and group only where the system allows: always as root; a refusal
// to change them is not an error).
struct FileOwnership {
  uint32_t uid = 0, gid = 0, mode = 0644;
};
std::optional<FileOwnership> OwnershipOf(std::string_view hostPath);
void ApplyOwnership(std::string_view hostPath, const FileOwnership& o);
void ApplyOwnership(File& f, const FileOwnership& o);

// What the files this run creates for the BBS (a new description file, the
// log, the purged-users file, TAV.CFG) get, whatever the umask: the user
// file's owner, group and permission bits without set-id or execute bits.
// Set once at start-up; until then new files get 0666 less the umask.
void SetCreatedFileOwnership(const FileOwnership& o);

// Pins, for the rest of the run, the directory that holds the file a host
// path names (and, when the name is a trusted link, the directory of the
// file it leads to): every later create, open, link, rename, delete and
// flush there goes through that directory's descriptor, so a directory
// swapped for a link meanwhile cannot redirect them. Set at start-up.
void PinDirectoryOf(std::string_view hostPath);
// Drops both settings (tests that start several runs in one process).
void ForgetRunSettings();

// A temporary left by an interrupted run, judged before the repair uses it.
enum class Leftover {
  kNone,     // nothing under the name
  kOurs,     // a regular file, not a link, one link, owned by this account
  kRemoved,  // anything else: the name was removed (never its target)
};
Leftover JudgeLeftover(std::string_view hostPath);

// The safe replace of a whole file. `temp` is complete and flushed. After
// the call `backup` holds the old `target` (an old backup is replaced) and
// `target` holds temp's bytes with the old target's owner, group and
// permission bits. A complete file stands under `target` at every moment:
// a hard link target -> backup, then one rename temp -> target; where hard
// links are not possible, target is copied to backup and flushed, then one
// rename. The directory is flushed after the link and after the rename.
// On failure before the rename `target` is unchanged; throws Failure.
//
// `target` may be a trusted link: the real file is replaced and the link
// stays; `temp` and `backup` are then named beside the real file
// (BesideRealFile). With `expected` (the temporary as written), the
// temporary's name must still stand for that file before the rename and
// the target for it after; without it only a plain regular file of this
// account with one link is taken (a leftover). A mismatch throws
// Failure(kRename) and nothing more is replaced. The new file's owner,
// group and permission bits are given through its descriptor; set-id bits
// never.
void ReplaceWithBackup(std::string_view targetHost, std::string_view tempHost,
                       std::string_view backupHost, const FileId* expected = nullptr);

// ReplaceWithBackup in two halves, for a caller that looks at the old file
// once more after its backup is safe and before it is replaced (the last
// look then waits for no link and no directory flush).
//
// KeepBackupOf makes a complete second copy of `target` under a side name
// beside `backup` (a hard link, or where links are not possible a flushed
// copy) and flushes the directory; nothing under `target` or `backup`
// changes yet. With no file under `target` nothing is kept.
struct KeptBackup {
  std::string target;  // the real file, behind any trusted link
  std::string backup;
  std::string side;    // the copy waiting to become the backup; empty: none needed
  bool targetExisted = false;
  FileId targetId;     // the file the copy is of
};
KeptBackup KeepBackupOf(std::string_view targetHost, std::string_view backupHost);
// The second half: the copy becomes `backup` (one rename, the directory
// flushed), then `temp` replaces the target as ReplaceWithBackup does, with
// the same checks; the target must still be the file that was kept, else
// Failure(kRename) and nothing is renamed. A failure before the rename of
// `temp` leaves target and backup as they were.
void ReplaceKeepingBackup(const KeptBackup& kept, std::string_view tempHost,
                          const FileId* expected = nullptr);
// Removes the copy of a run that stops between the two halves: `backup`
// stays as it was.
void DropKeptBackup(const KeptBackup& kept) noexcept;

// One rename of `from` over `to` (no backup), then the directory flushed;
// `expected` as for ReplaceWithBackup.
void RenameDurably(std::string_view fromHost, std::string_view toHost,
                   const FileId* expected = nullptr);

// Bytes gathered in memory and written at increasing offsets of one file,
// so a pass over a large file writes in large blocks. Drain writes what is
// gathered; nothing is written behind the caller's back but whole chunks,
// each ending where the file's 64 KiB pieces do (the rest waits for the
// next): writes that start and end there let the system keep the file's
// cached pages in large pieces, which makes them much cheaper to write.
// With `writeBack`, the system is asked to start writing to disk what was
// written, 4 MB at a time, so the flush at the end of a pass waits for
// little.
class SequentialWriter {
 public:
  static constexpr size_t kChunk = size_t(1) << 18;
  static constexpr int64_t kAlign = int64_t(1) << 16;
  SequentialWriter(File& f, int64_t at, bool writeBack = false)
      : f_(f), at_(at), writeBack_(writeBack) {
    buf_.reserve(kChunk + kAlign);
  }
  void Put(const void* p, size_t n) {
    buf_.append(static_cast<const char*>(p), n);
    if (buf_.size() >= kChunk) Write((at_ + int64_t(buf_.size())) / kAlign * kAlign - at_);
  }
  void Drain() { Write(int64_t(buf_.size())); }
  // Where the next byte lands.
  int64_t End() const { return at_ + int64_t(buf_.size()); }

 private:
  // The first n bytes gathered.
  void Write(int64_t n) {
    if (n <= 0) return;
    f_.WriteAt(at_, buf_.data(), size_t(n));
    at_ += n;
    buf_.erase(0, size_t(n));
    if (writeBack_ && (at_ - backFrom_ >= kWriteBack || buf_.empty())) {
      f_.StartWriteback(backFrom_, at_ - backFrom_);
      backFrom_ = at_;
    }
  }
  // Write-back is started for this much at a time.
  static constexpr int64_t kWriteBack = int64_t(4) << 20;
  File& f_;
  int64_t at_;
  int64_t backFrom_ = at_;  // where the bytes not yet handed to write-back begin
  bool writeBack_;
  std::string buf_;
};

// How many records of `length` bytes a pass reads or writes at once: about
// one writer chunk, and never none.
inline int64_t RecordsPerChunk(int64_t length) {
  return std::max<int64_t>(1, int64_t(SequentialWriter::kChunk) / length);
}

// The single exclusive lock of the whole-file operations: a non-blocking
// flock on the directory that holds the user file, which no rename or
// delete of the files in it can move. Released when the object goes.
class WholeFileLock {
 public:
  // nullopt while another process holds it.
  static std::optional<WholeFileLock> TryTake(std::string_view userFileHostPath);
  // The same, trying again every 50 ms for up to `waitMs` (an append that
  // must not run while a whole-file operation rewrites the file waits for
  // it to end). nullopt when it is still held then.
  static std::optional<WholeFileLock> Take(std::string_view userFileHostPath, int waitMs);
  // Taken shared, by runs that only read: any number of them at once, none
  // while a whole-file operation holds it exclusively. nullopt then.
  static std::optional<WholeFileLock> TryTakeShared(std::string_view userFileHostPath);
  WholeFileLock(WholeFileLock&& o) noexcept;
  WholeFileLock& operator=(WholeFileLock&& o) noexcept;
  WholeFileLock(const WholeFileLock&) = delete;
  WholeFileLock& operator=(const WholeFileLock&) = delete;
  ~WholeFileLock();

 private:
  explicit WholeFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Size and modification time, to tell whether a file changed under a pass.
struct FileStamp {
  int64_t size = -1;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(std::string_view hostPath);
// The same of an open file (through its descriptor).
std::optional<FileStamp> StampOf(const File& f);

// Whether a stamp of the open file just taken tells every later write: its
// modification time lies so far back that any write from now on sets
// another one, whatever the unit the file system keeps it in. (A write in
// the same unit of time as the one before it may leave the time as it was.)
bool StampTellsLaterWrites(const File& file, const FileStamp& stamp);

}  // namespace tav::fs
