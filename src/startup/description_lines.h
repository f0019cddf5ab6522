#pragma once
// Description mode (/a): up to three lines of a text file become the last
// caller's description of three lines of 55 characters.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// Wraps the lines read (only the first three count) into three lines: a line
// longer than 55 breaks at its last blank among the first 55 characters (the
// rest, leading blanks removed, goes in front of the next line after a
// blank), or at 55 when there is none. Only the lines read and the one after
// them are wrapped; text pushed past line 3 is dropped. Each result is padded
// or cut to exactly 55 characters.
std::array<std::string, 3> WrapDescription(const std::vector<std::string>& lines);

// The lines of the description source that can reach the description: at
// most three, each kept only as far as the wrapping can use it, so memory
// does not grow with the file. WrapDescription gives the same lines as for
// the whole file. Throws Failure when the file cannot be read.
std::vector<std::string> ReadDescriptionSource(std::string_view hostPath);

// The three lines joined into the 165-character description text.
std::string JoinDescription(const std::array<std::string, 3>& lines);

}  // namespace tav
