#pragma once
// Builders of user files and description files for tests and the demo.
// Paths here are POSIX paths (the files are written directly).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "userfile/user_record.h"

namespace tav::fixture {

// A plausible user: Name, RecLen20 = recordLength / 20 (23 by default),
// HelpLvl 6, Bits 0x02, Bits2 0x80, ScrW 80, ScrL 25, FilTran 255, and the
// first/last call on 2024-01-15 12:00:00. Change fields with the accessors.
UserRecord MakeUser(std::string_view name, int recordLength = 460);

// Writes the records verbatim at stride `recordLength` (>= 460); bytes
// 460..L-1 of each record are `padByte`. `trailing` is appended after the
// last record (a partial record, stray bytes).
void WriteUserFile(const std::string& posixPath, const std::vector<UserRecord>& users,
                   int recordLength = 460, std::string_view trailing = "",
                   uint8_t padByte = 0);

// Reads the 460-byte images of a user file back at stride `recordLength`.
std::vector<UserRecord> ReadUserFile(const std::string& posixPath, int recordLength = 460);

// Appends one entry (slot, length = text + NUL, text, NUL) to a description
// file, creating it with its "C!" header when missing; returns the entry's
// offset (the value for ExtOffset).
int32_t AppendDescriptionEntry(const std::string& extPath, uint16_t slot, std::string_view text);

// Whole-file helpers.
std::string ReadBytes(const std::string& posixPath);
void WriteBytes(const std::string& posixPath, std::string_view bytes);

}  // namespace tav::fixture
