#pragma once
// The command line: shell arguments in, the switches' effects out. Pure: the
// only outside fact it needs (does the /a description file exist) comes in
// as a function, so every case can be tested as a table.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// Path values keep the spelling they were given (messages show them
// upper-cased: UpperAscii).
struct CommandLine {
  std::string cfgPath;         // /c
  std::string prmPath;         // /m
  std::string base;            // /u, without ".BBS"
  bool baseGiven = false;      // /u was given (its value may be empty)
  std::string descSource;      // /a: the description file
  std::string lastCallerName;  // /a: "LASTUSER.BBS" or "LASTUS##.BBS"
  bool monoSwitch = false;     // /b
  int32_t startRecord = 0;     // /g value - 1, not yet clamped
  bool purgeBatch = false;     // /p
  int sortPrimary = 0, sortSecondary = 0;  // /s letters
  bool sortBatch = false;      // /s with a primary key above 0
  bool dryRun = false;         // -n or --dry-run (with /p only): the purge preview
  std::string exportFormat;    // --export FORMAT: "csv" or "json"; empty when not asked
  bool withPasswords = false;  // --with-passwords (with --export only)
};

enum class CommandAction {
  kRun,      // go on with the start-up
  kUsage,    // show the usage text, exit 0
  kRefuse,   // print `message` (CP437, line ends and bell included), exit `exitCode`
  kWrongUse, // an option tav does not know or a mix it does not run: `message`
             // (without "tav: ") and the usage hint on standard error, exit 1
};

// The line after a kWrongUse refusal, on standard error (without "tav: ").
inline constexpr char kUsageHint[] = "Try 'tav --help' for more information.";

struct ParseResult {
  CommandAction action = CommandAction::kRun;
  CommandLine cl;
  std::string message;
  int exitCode = 0;
};

// args: the shell arguments after the program name, already CP437.
// fileExists: the test RequireFile makes for the /a description file.
// namesPath: whether an argument, taken as a path exactly as written, names
// something that exists (an absolute path is then refused, not read as
// switches); none means nothing exists.
ParseResult ParseCommandLine(const std::vector<std::string>& args,
                             const std::function<bool(std::string_view)>& fileExists,
                             const std::function<bool(std::string_view)>& namesPath = {});

// Whether an argument is "--version" (in either case): it wins over every
// other argument, and nothing else of the command line is looked at.
bool AsksForVersion(const std::vector<std::string>& args);

// The sort key number of a /s letter (upper-case), as kSortKeys gives it
// (userfile/sort_keys.h); a character no key has selects no sort (0).
int SortKeyOfSwitchLetter(char c);

// BASIC-style number: leading blanks, an optional sign, then the digits up
// to the first other character; 0 when there are none. Saturates at the
// 32-bit range.
int32_t LeadingNumber(std::string_view text);

// Upper-cases a to z only.
std::string UpperAscii(std::string_view s);

}  // namespace tav
