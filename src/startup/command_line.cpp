#include "startup/command_line.h"

#include <cstring>
#include <limits>

#include "platform/cp437.h"
#include "userfile/conversions.h"
#include "userfile/sort_keys.h"

namespace tav {

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) break;  // saturate
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

int SortKeyOfSwitchLetter(char c) {
  const int key = SortKeyOfLetter(c);
  return key < 0 ? kNoSort : key;
}

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool IsValueSwitch(std::string_view a) {
  return a.size() >= 2 && a[0] == '/' && std::strchr("ACGMU", a[1]) != nullptr && a[1] != 0;
}

// One piece of an argument that the "/" split cut into several: it must be
// a switch as written, or the argument was a path. /B and /P take nothing
// after them, /S at most its two sort letters ("N" among them), and a value
// switch with no value is a split path when more pieces follow it. Text that
// matches no switch (before the first "/", or an unknown letter) is a piece
// of a path too.
bool PieceUnderstood(std::string_view p, bool last) {
  if (p.size() < 2 || p[0] != '/') return false;
  switch (p[1]) {
    case 'B':
    case 'N':
    case 'P': return p.size() == 2;
    case 'S':
      if (p.size() > 4) return false;
      for (size_t i = 2; i < p.size(); ++i)
        if (SortKeyOfLetter(p[i]) < 0) return false;
      return true;
    case 'A':
    case 'C':
    case 'G':
    case 'M':
    case 'U': return p.size() > 2 || last;
    default: return false;
  }
}

// Switches written together: "/B/SLA" gives "/B" and "/SLA". Text before the
// first "/" is a piece of its own (it matches no switch).
std::vector<std::string> SplitOnSlash(std::string text) {
  std::vector<std::string> pieces;
  while (text.find('/') != std::string::npos) {
    size_t next = text.find('/', 1);
    if (next == std::string::npos) break;
    pieces.push_back(Trim(std::string_view(text).substr(0, next)));
    text.erase(0, next);
  }
  pieces.push_back(Trim(text));
  return pieces;
}

// The refusal of `text`: an empty line before it, the bell after it, exit 1.
ParseResult& Refuse(ParseResult& r, std::string_view text) {
  r.action = CommandAction::kRefuse;
  r.exitCode = 1;
  r.message = "\n" + std::string(text) + "\a\n";
  return r;
}

ParseResult& NotUnderstood(ParseResult& r, std::string_view arg) {
  return Refuse(r, "  Argument \"" + cp437::ShownName(arg) + "\" not understood!  Use the /? command for help.");
}

// A piece of the command line: `up` upper-cased to recognise the switch,
// `own` as the user wrote it (the same length), whose spelling a value keeps;
// `arg` the argument it came from, as a refusal names it.
struct Piece {
  std::string up, own, arg;
};

ParseResult& WrongUse(ParseResult& r, std::string text) {
  r.action = CommandAction::kWrongUse;
  r.exitCode = 1;
  r.message = std::move(text);
  return r;
}

// A switch tav reads in an unattended run: a known letter (read by its
// first two characters, so /PURGE is /p) or -n written alone.
bool SwitchUnderstood(std::string_view p) {
  if (p.size() < 2 || p[0] != '/') return false;
  if (p[1] == 'N') return p.size() == 2;
  return std::strchr("ABCGMPSU", p[1]) != nullptr;
}

bool BeginsWithDash(std::string_view s) { return !s.empty() && s[0] == '-'; }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool AsksForVersion(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (UpperAscii(Trim(a)) == "--VERSION") return true;
  return false;
}

// The command line comes as shell arguments, each read on its own:
//  - switches are recognised with letters a-z upper-cased, blanks at both
//    ends trimmed; a leading "-" counts as "/" (so -h shows the usage text).
//    A value keeps its own spelling: the files it names are looked up as
//    written first, ignoring case only when that name is missing;
//  - an argument that begins with "--" is a long option written out whole
//    (--help, --version, --dry-run, --export FORMAT or --export=FORMAT,
//    --with-passwords), in either case, or it is refused (kWrongUse);
//  - an argument that begins with "/" and names something that exists
//    (/proc, /bin) is a path, never switches: it is refused, named;
//  - an argument that begins with a value switch (/A /C /G /M /U) is that
//    one switch, its value the rest of the argument: never split on "/" and
//    never searched for "/H" or "/?", so /u/srv/bbs/user.bbs is a path. A
//    value switch alone takes the next argument as its value, and /A whose
//    value holds no blank takes the next argument as the description file
//    (tav /a01 /srv/desc.txt, as "/a01 DESC.TXT" written in one argument);
//    a lone /A followed by anything but a node number takes it as the
//    description file of node 0 (tav /a DESC.TXT). A value switch never
//    takes a next argument that begins with "-": tav /c -n /p is a /c
//    without a value, then -n;
//  - every other argument is "?" or contains "/H" or "/?" (usage), or is
//    split on "/" as switches written together (/b/sla). When that split
//    gives more than one piece and a piece is not a switch as written
//    (PieceUnderstood: /PUB out of /srv/pub/cor.prm, or the /D of /d/p/x),
//    the argument is a mistyped path: nothing runs and the argument is
//    named, so a path can never start a purge. A single piece like /PURGE
//    is a switch written out and counts by its first two characters.
// All arguments are checked before any switch takes effect. A run of /p or
// /s, a preview (-n, --dry-run) and an export take no word that is not one
// of their switches, and the preview and the export mix with no other run
// (kWrongUse). Then at most 15 switch pieces are applied in order, by their
// first two characters.
ParseResult ParseCommandLine(const std::vector<std::string>& args,
                             const std::function<bool(std::string_view)>& fileExists,
                             const std::function<bool(std::string_view)>& namesPath) {
  ParseResult r;
  std::vector<Piece> pieces;
  bool usage = false;
  std::string notUnderstood;
  bool refused = false;
  std::string wrongUse;  // the first long option tav does not know, said
  bool dryRunLong = false, exportGiven = false;
  std::string exportFormat;
  bool withPasswords = false;

  auto next = [&](size_t& i) { return Trim(args[++i]); };
  // A value switch given alone takes the next argument as its value, but
  // never one that begins with "-": that is the next switch (/c -n /p).
  auto takesNext = [&](size_t i) { return i + 1 < args.size() && !BeginsWithDash(Trim(args[i + 1])); };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = Trim(args[i]);
    std::string own = arg;
    if (own.empty()) continue;
    if (!refused && own[0] == '/' && namesPath && namesPath(own)) {
      refused = true;
      notUnderstood = args[i];
      continue;
    }
    // A long option is one tav knows, written out whole, or it is refused:
    // no prefix of it and no misspelling ever runs anything.
    if (own.rfind("--", 0) == 0) {
      const std::string up = UpperAscii(own);
      if (up == "--HELP") {
        usage = true;
      } else if (up == "--VERSION") {
        // Answered before the command line is read.
      } else if (up == "--DRY-RUN") {
        dryRunLong = true;
      } else if (up == "--WITH-PASSWORDS") {
        withPasswords = true;
      } else if (up == "--EXPORT" || up.rfind("--EXPORT=", 0) == 0) {
        std::string format;
        if (up != "--EXPORT")
          format = own.substr(9);
        else if (takesNext(i))
          format = next(i);
        for (char& c : format)
          if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (wrongUse.empty() && format.empty())
          wrongUse = "--export needs a format: csv or json";
        else if (wrongUse.empty() && format != "csv" && format != "json")
          wrongUse = "unknown export format " + format + " (csv or json)";
        exportGiven = true;
        exportFormat = format;
      } else if (wrongUse.empty()) {
        wrongUse = "unknown option " + own;
      }
      continue;
    }
    if (own[0] == '-') own[0] = '/';
    std::string a = UpperAscii(own);
    if (IsValueSwitch(a)) {
      if (a == "/A" && takesNext(i) && !AllDigits(Trim(args[i + 1]))) {
        own += " " + next(i);  // no node number: node 0
      } else {
        if (a.size() == 2 && takesNext(i)) own += next(i);
        if (a[1] == 'A' && own.find(' ') == std::string::npos && takesNext(i))
          own += " " + next(i);
      }
      pieces.push_back({UpperAscii(own), own, arg});
      continue;
    }
    if (a == "?" || a.find("/H") != std::string::npos || a.find("/?") != std::string::npos) {
      usage = true;
      continue;
    }
    // Upper-casing keeps every "/" and blank where it was, so both
    // spellings split alike.
    std::vector<std::string> split = SplitOnSlash(a), splitOwn = SplitOnSlash(own);
    if (split.size() > 1 && !refused) {
      for (size_t k = 0; k < split.size(); ++k)
        if (!PieceUnderstood(split[k], k + 1 == split.size())) {
          refused = true;
          notUnderstood = args[i];
          break;
        }
    }
    for (size_t k = 0; k < split.size(); ++k) pieces.push_back({split[k], splitOwn[k], arg});
  }

  if (!wrongUse.empty()) return WrongUse(r, wrongUse);
  if (usage) {
    r.action = CommandAction::kUsage;
    return r;
  }
  if (refused) return NotUnderstood(r, notUnderstood);

  CommandLine& cl = r.cl;
  const size_t used = pieces.size() < 15 ? pieces.size() : 15;
  // The runs that go on unattended, or only read, read no word they do not
  // understand: such a word refuses the whole run before anything opens.
  bool hasP = false, hasS = false, hasA = false, dryRunShort = false;
  for (size_t n = 0; n < used; ++n) {
    const std::string& p = pieces[n].up;
    if (p.size() < 2 || p[0] != '/') continue;
    hasP = hasP || p[1] == 'P';
    hasS = hasS || p[1] == 'S';
    hasA = hasA || p[1] == 'A';
  }
  for (const Piece& p : pieces)
    if (p.up == "/N") dryRunShort = true;
  const bool dryRun = dryRunLong || dryRunShort;
  if (hasP || hasS || dryRun || exportGiven) {
    for (const Piece& p : pieces)
      if (!SwitchUnderstood(p.up)) return WrongUse(r, "unknown option " + p.arg);
  }
  const std::string dryRunName = dryRunLong ? "--dry-run" : "-n";
  if (exportGiven && dryRun) return WrongUse(r, "--export and " + dryRunName + " exclude each other");
  for (const auto& [given, name] : {std::pair{exportGiven, std::string("--export")},
                                    std::pair{dryRun, dryRunName}}) {
    if (!given) continue;
    if (hasA) return WrongUse(r, name + " cannot be used with /a");
    if (hasS) return WrongUse(r, name + " cannot be used with /s");
  }
  if (exportGiven && hasP) return WrongUse(r, "--export cannot be used with /p");
  if (dryRun && !hasP) return WrongUse(r, dryRunName + " previews a purge: it goes with /p only");
  if (withPasswords && !exportGiven) return WrongUse(r, "--with-passwords goes with --export only");
  cl.dryRun = dryRun;
  cl.exportFormat = exportFormat;
  cl.withPasswords = withPasswords;
  for (size_t n = 0; n < used; ++n) {
    const std::string& p = pieces[n].up;
    const std::string& own = pieces[n].own;
    if (p.size() < 2 || p[0] != '/') continue;
    const std::string rest = own.substr(2);
    switch (p[1]) {
      case 'A': {
        size_t blank = p.find(' ');
        std::string file = blank == std::string::npos ? "" : Trim(own.substr(blank + 1));
        if (p.size() < 3 || file.empty()) return Refuse(r, "  No file name passed!");
        std::string node = p.substr(2, blank - 2);
        int32_t value = LeadingNumber(node);
        if (value > 0) {
          std::string hex = ConvertNumberBase(std::to_string(value), 10, 16);
          if (hex.size() == 1) hex = "0" + hex;
          cl.lastCallerName = "LASTUS" + hex + ".BBS";
        } else {
          cl.lastCallerName = "LASTUSER.BBS";
        }
        cl.descSource = file;
        if (!fileExists(cl.descSource))
          return Refuse(r, "  Error: \"" + cp437::ShownName(UpperAscii(cl.descSource)) + "\" not found!");
        break;
      }
      case 'B': cl.monoSwitch = true; break;
      case 'C': cl.cfgPath = rest; break;
      case 'G': {
        int64_t v = int64_t(LeadingNumber(rest)) - 1;
        cl.startRecord = v < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                                 : int32_t(v);
        break;
      }
      case 'M': cl.prmPath = rest; break;
      case 'P': cl.purgeBatch = true; break;
      case 'S':
        if (p.size() > 2) cl.sortPrimary = SortKeyOfSwitchLetter(p[2]);
        if (p.size() > 3) cl.sortSecondary = SortKeyOfSwitchLetter(p[3]);
        if (cl.sortPrimary > 0) cl.sortBatch = true;
        break;
      case 'U':
        cl.base = rest;
        if (p.find(".BBS") != std::string::npos) cl.base.erase(cl.base.size() - 4);
        cl.baseGiven = true;
        break;
      default: break;
    }
  }
  return r;
}

}  // namespace tav
