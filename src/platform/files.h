#pragma once
// Host files. Host paths are CP437 text as the host files and the command line
// give them: "\" and "/" are both separators, "X:" maps to $TAV_DRIVE_X (or
// the root directory when unset; ".." at its top stays there), and every
// component is matched case-insensitively when the exact name does not exist
// (then the closest spelling wins). Bytes kept by cp437::ArgFromUtf8 name
// only themselves.
// Opens are plain opens: no locks, no truncation; the BBS shares the files.
// They never wait, and only regular files are opened: a FIFO or a device in
// a file's place counts as a file that cannot be opened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace tav::fs {

// True when the host path has a drive prefix or begins with "/" or "\".
bool IsAbsolute(std::string_view hostPath);
// The POSIX path (UTF-8) a host path names: existing components found
// case-insensitively; a missing last component kept as formed.
std::string Resolve(std::string_view hostPath);
// True when a regular file stands under the host path. Every character of
// the path is itself: "*" and "?" are no wildcards here.
bool FileExists(std::string_view hostPath);
// True when a regular file is named by `literal` (a host path whose
// characters are all themselves, the last component's found ignoring case)
// followed by `wildcards`, whose * and ? match as wildcards, ignoring case.
// As on the host, a pattern ending in ".*" also matches names without an
// extension ("base" + "*.*" matches "BASE"). Names derived from a value the
// user gave (base + "*.*") are tested this way, never as a pattern.
bool AnyFileMatches(std::string_view literal, std::string_view wildcards);
// True when the text, taken as a POSIX path exactly as written (no drive
// mapping, no case folding), names anything that exists.
bool NamesExistingPath(std::string_view hostPath);
// The POSIX paths of all files matching a pattern (wildcards in the last
// component; the directories are literal).
std::vector<std::string> Glob(std::string_view hostPattern);
// The same for a literal start and a wildcard rest (AnyFileMatches).
std::vector<std::string> Glob(std::string_view literal, std::string_view wildcards);
// Case-insensitive wildcard test of one name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

enum class Mode { kRead, kWrite, kReadWrite, kAppend };

// Which file a descriptor or a name stands for (device and inode), to tell
// that a name still stands for the file that was written.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool operator==(const FileId&) const = default;
};

// A write the system completed only in part (the disk filled in the middle
// of it): `written` bytes of it, at least one, stand from `offset` on, the
// rest never reached the file. A Failure(kWrite) like any failed write; a
// write of which nothing landed throws the plain Failure.
class ShortWrite : public Failure {
 public:
  ShortWrite(const std::string& what, int64_t offset, size_t written)
      : Failure(Fail::kWrite, what), offset_(offset), written_(written) {}
  int64_t offset() const { return offset_; }
  size_t written() const { return written_; }

 private:
  int64_t offset_;
  size_t written_;
};

// An open file. Errors throw Failure (kOpen, kRead, kWrite ...), except where
// a function says it returns a result.
class File {
 public:
  File() = default;
  // Opens a host path. kWrite, kReadWrite and kAppend create the file when
  // missing (exclusively, with the run's created-file ownership). Anything
  // but a regular file, and a link of another account than root or this
  // one, throws kOpen (TryOpen: nullopt).
  File(std::string_view hostPath, Mode mode);
  static std::optional<File> TryOpen(std::string_view hostPath, Mode mode);
  // Creates the file and opens it, or returns nullopt when a file of that
  // name (in any case) already exists: exactly one caller wins a race. The
  // file stands empty until the winner writes; CreateExclusive avoids that.
  static std::optional<File> CreateNew(std::string_view hostPath, Mode mode = Mode::kAppend);
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return fd_ >= 0; }
  // The file opened (kept after Close).
  FileId Id() const { return id_; }
  // Reads up to n bytes at offset; returns the count read (short at the end).
  size_t ReadAt(int64_t offset, void* buf, size_t n);
  // Reads exactly n bytes or throws Failure(kRead).
  void ReadExact(int64_t offset, void* buf, size_t n);
  // All n bytes or throws; ShortWrite when only some of them were written
  // (the caller puts back what stood there when that matters).
  void WriteAt(int64_t offset, const void* buf, size_t n);
  // For kAppend: one write(2) of all n bytes at the end; returns the offset
  // the bytes were written at. Appends from several descriptors or processes
  // never overwrite each other. A short write throws ShortWrite and is never
  // continued (a second write could land behind another appender's bytes);
  // CutBackAppend undoes it.
  int64_t Append(const void* buf, size_t n);
  // Undoes a short append this file made: cuts the file back to where the
  // bytes began, but only while they are still its last bytes; true then.
  // Bytes another writer appended after them would go with them, so then
  // they stay and it returns false (they lie where nothing points: a record
  // grid is broken already by the other writer's bytes behind them). The
  // length check and the cut are two system calls; an append landing in
  // between, microseconds on a full disk, is the one it can take along.
  // Never throws: a cut that fails returns false.
  bool CutBackAppend(const ShortWrite& w) noexcept;
  // Append for bytes that must never stand in part (a record, an entry): a
  // short write is cut back (CutBackAppend), then ShortWrite goes on.
  int64_t AppendWhole(const void* buf, size_t n);
  int64_t Length() const;
  // Cuts the file (or extends it with zeros) to `length` bytes; throws
  // Failure(kWrite).
  void Truncate(int64_t length);
  void Sync();  // fsync
  // Asks the system to start writing bytes [offset, offset + n) to disk now,
  // so a later Sync waits for less. Only a hint: errors show at the Sync.
  void StartWriteback(int64_t offset, int64_t n);
  void Close();
  const std::string& path() const { return path_; }  // resolved POSIX path
  // The descriptor, for the few system calls the layer does not wrap (a
  // shared mapping); it stays owned by this object.
  int NativeHandle() const { return fd_; }

 private:
  File(int fd, std::string path, bool append);
  friend std::optional<File> OpenExisting(std::string_view hostPath, Mode mode);  // durable.h
  friend File CreateFresh(std::string_view hostPath);                             // durable.h
  int fd_ = -1;
  std::string path_;
  bool append_ = false;
  FileId id_;
};

int64_t Length(std::string_view hostPath);  // throws kOpen when missing
std::string ReadAll(std::string_view hostPath);  // throws kOpen when missing
// Deleting and renaming act on the names themselves, never on a link's
// target.
void Delete(std::string_view hostPath);           // throws kDelete
// True when a file went. Anything but a regular file or a link under the
// name (a directory) stays and counts as no file.
bool DeleteIfExists(std::string_view hostPath);
// Throws kRename. With `expected`, the name `from` must stand for that file
// just before the rename and `to` must stand for it right after; a name
// swapped meanwhile stops with kRename and nothing more is renamed.
void Rename(std::string_view fromHost, std::string_view toHost, const FileId* expected = nullptr);

// The POSIX path of the file a host path names after the trusted links in
// its last component (the path as resolved when there are none).
std::string RealPath(std::string_view hostPath);
// The host path of a file beside the real file a host path names, with the
// last component's extension replaced by `ext` (".U$$"): temporaries and
// backups are made where the real file is, so they are renamed within one
// directory. Without a link it is the host path's own base + ext.
std::string BesideRealFile(std::string_view hostPath, std::string_view ext);

// Creates a file holding `content` unless a file of that name (in any case)
// exists; true when this call created it. The file never exists without its
// content (written under a temporary name, then linked into place), so
// concurrent callers write it exactly once. Throws kOpen/kWrite on failure.
bool CreateExclusive(std::string_view hostPath, std::string_view content = {});

// A text file read line by line in blocks, so memory never depends on the
// file's size: LF, CR LF or CR end a line; the line end and a final Ctrl-Z
// (also one on a line of its own at the end) are not part of a line.
class TextReader {
 public:
  static constexpr size_t kAll = size_t(-1);
  explicit TextReader(std::string_view hostPath);  // throws kOpen
  // The next line into `line`; false when there is none. Of a longer line
  // only the first maxLength bytes are kept, and of a run of blanks only the
  // first maxBlankRun (the rest of the line is read past, not kept).
  bool NextLine(std::string& line, size_t maxLength = kAll, size_t maxBlankRun = kAll);

 private:
  int Get();   // the next byte, or -1 at the end
  int Peek();  // the same without taking it
  File file_;
  std::string buf_;
  size_t pos_ = 0;
  int64_t offset_ = 0;  // of the byte after buf_
  size_t carriedZ_ = 0; // Ctrl-Z bytes read ahead that start the next line
  bool done_ = false;
};

// All lines of a text file (TextReader).
std::vector<std::string> ReadTextLines(std::string_view hostPath);

// The safe whole-file replace: `temp` is complete and flushed. Afterwards
// `backup` (when not empty) holds the old `target` and `target` holds the
// temp's bytes. At every moment a complete file stands under `target`
// (hard link + rename, falling back to two renames), and the directory is
// flushed at the end. The new file takes the old one's permission bits.
// On failure `target` is left as it was and Failure(kRename/kDelete) is thrown.
void ReplaceFile(std::string_view targetHost, std::string_view tempHost,
                 std::string_view backupHost);

}  // namespace tav::fs
