#pragma once
// Every read and write of the user file. Each operation opens the file it
// needs, does its work and closes it again: the BBS shares these files.
// A record read or write moves exactly the 460-byte image at p x L; bytes
// 460..L-1 of a record are never touched.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "userfile/user_store_state.h"

namespace tav {

// A user file tav must not work on: a record length below 460 (RecLen20
// below 23 but not 0) would make every write overlap the next record, and a
// file shorter than one record has no usable record. `message` is one line
// naming the file and the record length, without leading blanks or bell.
// Start-up catches it, prints it and exits with 1.
struct BadUserFile {
  std::string message;
};

// The companion files of the user file.
std::string IndexPath(const UserStore& s);        // base + ".IDX"
std::string DescriptionPath(const UserStore& s);  // base + ".EXT"

// Opens `path`, reads the first record into s.rec, sets s.recordLength from
// RecLen20 and returns the highest record number (length / L - 1).
// RecLen20 0 throws Failure(kRecordLength); RecLen20 1..22 or a file shorter
// than max(460, L) bytes throws BadUserFile. With emptyAllowed an empty
// file (0 bytes) returns -1 and leaves recordLength as it was (a purged-users
// file, or a user file a purge emptied).
int32_t CountRecords(UserStore& s, std::string_view path, bool emptyAllowed = false);

// The physical record number of view position n: sortOrder[n] while
// sortPrimary > 0 (and n lies inside sortOrder), else n.
int32_t PhysicalIndex(const UserStore& s, int32_t n);
// The same for a sorted view's order alone: sortOrder[n] when n lies inside it.
int32_t PhysicalIndex(const std::vector<int32_t>& sortOrder, int32_t n);

// Rebuilds bitsText/bits2Text from the Bits/Bits2 of s.rec (Bits2's low
// byte; the high byte has no letters).
void RefreshFlagTexts(UserStore& s);

// Reads record n of the current view from s.userPath into s.rec, refreshes
// bitsText/bits2Text and, unless in restore mode, the description. Does not
// set currentRecord (the caller does).
void ReadRecord(UserStore& s, int32_t n);
// Writes s.rec at the position of s.currentRecord, deletes base + ".IDX"
// when present, clears recordModified.
void WriteRecord(UserStore& s);
// WriteRecord when s.recordModified is set: the record being left keeps its
// changes.
void WriteIfModified(UserStore& s);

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
// first, finds a free slot, extends s.userPath by one record of L zero bytes,
// fills the defaults, writes the image, makes it current (highestRecord and
// currentRecord move to it) and reads it back. A sorted view is extended by
// the new record's physical number so it stays reachable.
void AppendNewRecord(UserStore& s, const NewRecordDefaults& d, const LocalTime& now);

enum class ToggleResult { kChanged, kRefusedSysop, kRefusedPermanent };

// D/Del: refuses sysop and permanent records; else Status 1 <-> 0 and
// recordModified (written when the record is left).
ToggleResult ToggleDeletedData(UserStore& s, uint16_t sysopLevel);
// P: Status 2 <-> 0 (a deleted record becomes permanent); never refused.
ToggleResult TogglePermanentData(UserStore& s);
// Space in restore mode: Status < 4 -> 4 (tagCount + 1), else -> 1
// (tagCount - 1); written at once. Always kChanged.
ToggleResult ToggleTagData(UserStore& s);

}  // namespace tav
