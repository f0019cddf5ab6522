#pragma once
// Every read and write of the user file. Each operation opens the file it
// needs, does its work and closes it again: the BBS shares these files.
// A record read or write moves exactly the 460-byte image at p x L; bytes
// 460..L-1 of a record are never touched.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "userfile/user_store_state.h"

namespace tav {

// A user file tav must not work on: a record length below 460 (RecLen20
// below 23 but not 0) would make every write overlap the next record, and a
// file shorter than one record has no usable record. `message` is one line
// naming the file and the record length, without leading blanks or bell.
// The program ends with it indented, the sound character after it, in the
// plain colour, exit code 1.
struct BadUserFile : ProgramEnd {
  explicit BadUserFile(std::string line)
      : ProgramEnd{.exitCode = 1, .text = "  " + line, .sound = true}, message(std::move(line)) {}
  std::string message;
};

// The companion files of the user file.
std::string IndexPath(const UserStore& s);        // base + ".IDX"
std::string DescriptionPath(const UserStore& s);  // base + ".EXT"

// Opens `path`, reads the first record into s.rec (and s.recAsRead), sets s.recordLength from
// RecLen20 and returns the highest record number (length / L - 1).
// RecLen20 0 throws Failure(kRecordLength); RecLen20 1..22 or a file shorter
// than max(460, L) bytes throws BadUserFile. With emptyAllowed an empty
// file (0 bytes) returns -1 and leaves recordLength as it was (a purged-users
// file, or a user file a purge emptied).
int32_t CountRecords(UserStore& s, std::string_view path, bool emptyAllowed = false);

// Follows the user file as it is now: highestRecord becomes (length / L) -
// 1, a sorted view's order is made to hold exactly the records of the file
// (records it lacks go at its end in file order, records past the end are
// dropped, the current record keeps its place when it is still there) and
// currentRecord is clamped to the last position. When another file stands
// under userPath than the one the session read (see FollowFile), the view
// follows it first. Returns the new highestRecord.
int32_t RefreshCount(UserStore& s);

// Called with userPath open as `f`: when f is another file than s.fileId
// names (another run replaced it), the view follows it: the sorted view goes
// (its order names records of the old file), L is taken from the new file's
// first record (throwing as CountRecords does when it declares no usable
// length), highestRecord follows its length, currentRecord is clamped, and
// in restore mode tagCount is counted again. Records f as s.fileId. Returns
// true when the file had been replaced.
bool FollowFile(UserStore& s, fs::File& f);

// Switches a sorted view off: the file is shown in file order again.
inline void SortOff(UserStore& s) {
  s.sortPrimary = 0;
  s.sortOrder.clear();
}

// The physical record number of view position n: sortOrder[n] while
// sortPrimary > 0 (and n lies inside sortOrder), else n.
int32_t PhysicalIndex(const UserStore& s, int32_t n);
// The same for a sorted view's order alone: sortOrder[n] when n lies inside it.
int32_t PhysicalIndex(const std::vector<int32_t>& sortOrder, int32_t n);

// Rebuilds bitsText/bits2Text from the Bits/Bits2 of s.rec (Bits2's low
// byte; the high byte has no letters).
void RefreshFlagTexts(UserStore& s);

// Reads record n of the current view from s.userPath into s.rec and
// s.recAsRead, refreshes bitsText/bits2Text and, unless in restore mode, the
// description. Does not set currentRecord (the caller does), except when the
// file was replaced since the last read (FollowFile) and n now lies past
// its end: then the last record is read and becomes current.
void ReadRecord(UserStore& s, int32_t n);

// The record a write-back puts on disk. A field (of the record layout) that
// differs between `asRead` and `edited` is taken whole from `edited`, never
// as a mix of bytes of two values; a reserved byte is taken from `edited`
// when it differs; everything else stays as `onDisk` holds it. So a change
// the BBS made meanwhile survives unless the operator changed the same field.
UserRecord MergeEdits(const UserRecord& asRead, const UserRecord& edited,
                      const UserRecord& onDisk);

// Thrown by WriteRecord when nothing was written and the change is given up
// (recordModified is cleared): the record's place no longer lies wholly
// inside a file that was cut from outside (kShrunk); the user is neither at
// the record's place nor exactly once elsewhere in the file as it is now
// (kUserGone: moved by a rewrite, purged, or in twice); or a new description
// entry had to be appended anew while a whole-file operation held the lock
// past the wait (kBusy). Uncaught, it ends the program like any failure.
class RecordNotSaved : public Failure {
 public:
  enum class Why { kShrunk, kUserGone, kBusy };
  RecordNotSaved(Why why, const std::string& what) : Failure(Fail::kSeek, what), why_(why) {}
  Why why() const { return why_; }

 private:
  Why why_;
};

// How a write-back found the user it writes.
enum class WriteBack {
  kNothing,   // nothing was modified: no write-back
  kInPlace,   // the same file, the same user at the record's place
  kFollowed,  // looked for and found elsewhere: currentRecord now names it
};

// Writes the operator's changes back to the user of the current record. The
// quick check: userPath is still the file the session read (s.fileId) and
// the record at the position of s.currentRecord still has the LastReadSlot
// and Name of recAsRead. Otherwise the file as it is now is scanned for the
// one record with that slot and name; the view follows a replaced file
// (FollowFile) and currentRecord becomes that record's position (kFollowed).
// None, or more than one, throws RecordNotSaved and writes nothing. A store
// that never read a record (s.fileId unset) writes at the position.
// The write reads the record's current bytes and writes MergeEdits(recAsRead,
// rec, current) in one write of the image. Afterwards rec and recAsRead both
// hold what was written (flag texts and, when ExtOffset changed, the
// description follow). Deletes base + ".IDX" when present and clears
// recordModified. A changed ExtOffset from StoreDescription is written under
// the whole-file lock (waiting up to s.lockWaitMs); when the description
// file was replaced since the entry was appended, the entry is appended
// anew to the current one first.
WriteBack WriteRecord(UserStore& s);
// WriteRecord when s.recordModified is set: the record being left keeps its
// changes.
WriteBack WriteIfModified(UserStore& s);

// AddDescription for the current record, noting which description file took
// the entry (see WriteRecord). The caller holds the whole-file lock.
bool StoreDescription(UserStore& s, std::string_view text165, std::string* why = nullptr);

// A LastReadSlot value no record of `path` uses. Leaves s.rec holding the
// last record read (callers read the current record again).
uint16_t NextFreeSlot(UserStore& s, std::string_view path);

// Fills s.descLines for s.rec from base + ".EXT" and returns the text (empty
// when there is none or the entry is out of bounds).
std::string LoadDescription(UserStore& s);

// Host defaults of a new record (host parameter file and access classes).
struct NewRecordDefaults {
  std::string msgArea;   // default message area name
  std::string filArea;   // default file area name
  uint16_t priv = 0;     // default access level of new users
  uint16_t classWord = 0;  // class word of the class with that level, else 0
};

// The data side of appending a record: writes a modified current record
// first. The new record goes at the end of the file in one write (the image
// with the defaults and L - 460 zero bytes), so it can never land on a
// record the BBS appends meanwhile. While the file's length is not a whole
// number of records (the BBS is most likely writing one) it waits, checking
// every 20 ms of `clock`, up to one second for it to become whole; then it
// gives up, writes nothing and returns false. Otherwise it finds a free
// slot, appends, follows the new count (RefreshCount), makes the new record
// current and reads it back (a sorted view holds it at its end), and returns
// true. The stamps are clock.Now() at the moment of the append.
[[nodiscard]] bool AppendNewRecord(UserStore& s, const NewRecordDefaults& d, Clock& clock);

enum class ToggleResult { kChanged, kRefusedSysop, kRefusedPermanent };

// D/Del: refuses sysop and permanent records; else Status 1 <-> 0 and
// recordModified (written when the record is left).
ToggleResult ToggleDeletedData(UserStore& s, uint16_t sysopLevel);
// P: Status 2 <-> 0 (a deleted record becomes permanent); never refused.
ToggleResult TogglePermanentData(UserStore& s);
// Space in restore mode: Status < 4 -> 4 (tagCount + 1), else -> 1
// (tagCount - 1 when it was 4, the only value counted as a tag); written at
// once (tagCount changes only once it is written; a purged-users file
// replaced meanwhile has its tags counted again first). Returns how the
// write found the record (kFollowed: the user stands elsewhere now).
WriteBack ToggleTagData(UserStore& s);

}  // namespace tav
