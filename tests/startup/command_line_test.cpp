#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <set>

namespace tav {
namespace {

// Every file the "description file exists" check knows.
const std::set<std::string> kFiles = {"DESC.TXT", "/SRV/BBS/DESC.TXT", "TEXTFILE.DES",
                                      "/PURGE/DESC.TXT", "/SORT/DESC.TXT", "/H/DESC.TXT",
                                      "/U/DESC.TXT"};

// Looked up ignoring case, as host paths are.
ParseResult Parse(const std::vector<std::string>& args) {
  // Names in kFiles have to be written in upper case, because the path is upper-cased before the
  // lookup.
  return ParseCommandLine(args, [](std::string_view p) { return kFiles.count(UpperAscii(p)) > 0; });
}

// The arguments of one accepted command line and the complete result expected from it, defaults
// included.
struct RunCase {
  std::vector<std::string> args;
  CommandLine want;
};

void ExpectSame(const CommandLine& got, const CommandLine& want) {
  EXPECT_EQ(got.cfgPath, want.cfgPath);
  EXPECT_EQ(got.prmPath, want.prmPath);
  EXPECT_EQ(got.base, want.base);
  EXPECT_EQ(got.baseGiven, want.baseGiven);
  EXPECT_EQ(got.descSource, want.descSource);
  EXPECT_EQ(got.lastCallerName, want.lastCallerName);
  EXPECT_EQ(got.monoSwitch, want.monoSwitch);
  EXPECT_EQ(got.startRecord, want.startRecord);
  EXPECT_EQ(got.purgeBatch, want.purgeBatch);
  EXPECT_EQ(got.sortPrimary, want.sortPrimary);
  EXPECT_EQ(got.sortSecondary, want.sortSecondary);
  EXPECT_EQ(got.sortBatch, want.sortBatch);
  EXPECT_EQ(got.dryRun, want.dryRun);
  EXPECT_EQ(got.exportFormat, want.exportFormat);
  EXPECT_EQ(got.withPasswords, want.withPasswords);
}

// Starts from the defaults and applies the changes of one row, so a row lists nothing but what its
// switches affect.
CommandLine With(std::function<void(CommandLine&)> f) {
  CommandLine c;
  f(c);
  return c;
}

TEST(CommandLine, SwitchesTakeEffect) {
  const std::vector<RunCase> cases = {
      {{}, {}},
      // A value keeps its own spelling.
      {{"/uc:\\bbs\\users.bbs"}, With([](auto& c) { c.base = "c:\\bbs\\users", c.baseGiven = true; })},
      {{"-u", "./Users.Bbs"}, With([](auto& c) { c.base = "./Users", c.baseGiven = true; })},
      {{"/g0"}, With([](auto& c) { c.startRecord = -1; })},
      {{"/g-5"}, With([](auto& c) { c.startRecord = -6; })},
      {{"/g99999"}, With([](auto& c) { c.startRecord = 99998; })},
      {{"/s"}, {}},
      {{"/sN"}, {}},
      {{"/sQ"}, {}},
      {{"/sLA"}, With([](auto& c) { c.sortPrimary = 2, c.sortSecondary = 3, c.sortBatch = true; })},
      {{"/s#u"}, With([](auto& c) { c.sortPrimary = 12, c.sortSecondary = 14, c.sortBatch = true; })},
      {{"/b"}, With([](auto& c) { c.monoSwitch = true; })},
      {{"/p"}, With([](auto& c) { c.purgeBatch = true; })},
      // A switch written out counts by its first two characters.
      {{"/PURGE"}, With([](auto& c) { c.purgeBatch = true; })},
      {{"/BW"}, With([](auto& c) { c.monoSwitch = true; })},
      // Switches written together in one argument.
      {{"/b/sla"}, With([](auto& c) { c.monoSwitch = true, c.sortPrimary = 2, c.sortSecondary = 3,
                                       c.sortBatch = true; })},
      {{"/b/cC:\\COR\\TAV.CFG"}, With([](auto& c) { c.monoSwitch = true, c.cfgPath = "C:\\COR\\TAV.CFG"; })},
      {{"/mC:\\Cor\\Cor.Prm"}, With([](auto& c) { c.prmPath = "C:\\Cor\\Cor.Prm"; })},
      // Text that matches no switch is ignored.
      {{"hello"}, {}},
      // Dashes count as slashes.
      {{"-b"}, With([](auto& c) { c.monoSwitch = true; })},
      // Long options, whole; a value switch never takes a "-" word as its value.
      {{"/p", "--dry-run"}, With([](auto& c) { c.purgeBatch = true, c.dryRun = true; })},
      {{"--dry-run", "/p"}, With([](auto& c) { c.purgeBatch = true, c.dryRun = true; })},
      {{"-n", "/p"}, With([](auto& c) { c.purgeBatch = true, c.dryRun = true; })},
      {{"/p", "-n"}, With([](auto& c) { c.purgeBatch = true, c.dryRun = true; })},
      {{"/c", "-n", "/p"}, With([](auto& c) { c.purgeBatch = true, c.dryRun = true; })},
      {{"/u", "-n", "/PURGE"}, With([](auto& c) { c.purgeBatch = true, c.dryRun = true, c.baseGiven = true; })},
      {{"--export", "csv"}, With([](auto& c) { c.exportFormat = "csv"; })},
      {{"--export=json", "--with-passwords"},
       With([](auto& c) { c.exportFormat = "json", c.withPasswords = true; })},
      {{"--EXPORT", "CSV", "-u", "/srv/bbs/user.bbs"},
       With([](auto& c) { c.exportFormat = "csv", c.base = "/srv/bbs/user", c.baseGiven = true; })},
      {{"/m", "-b"}, With([](auto& c) { c.monoSwitch = true; })},
      {{"/g", "-5"}, With([](auto& c) { c.startRecord = -1; })},
      {{"/x"}, {}},
      // Linux forms: a value switch keeps its whole argument, or takes the next.
      {{"/u/srv/bbs/user.bbs"}, With([](auto& c) { c.base = "/srv/bbs/user", c.baseGiven = true; })},
      {{"-u", "/srv/bbs/user.bbs"}, With([](auto& c) { c.base = "/srv/bbs/user", c.baseGiven = true; })},
      {{"-m", "/srv/bbs/cor.prm", "-c", "/srv/bbs/tav.cfg"},
       With([](auto& c) { c.prmPath = "/srv/bbs/cor.prm", c.cfgPath = "/srv/bbs/tav.cfg"; })},
      {{"/u/srv/bbs/users"}, With([](auto& c) { c.base = "/srv/bbs/users", c.baseGiven = true; })},
      {{"-g", "12"}, With([](auto& c) { c.startRecord = 11; })},
      // /a: the node, then the description file in the same or the next argument.
      {{"/a10 DESC.TXT"}, With([](auto& c) { c.lastCallerName = "LASTUS0A.BBS", c.descSource = "DESC.TXT"; })},
      {{"/a10", "desc.txt"}, With([](auto& c) { c.lastCallerName = "LASTUS0A.BBS", c.descSource = "desc.txt"; })},
      {{"/a01", "/srv/bbs/desc.txt"},
       With([](auto& c) { c.lastCallerName = "LASTUS01.BBS", c.descSource = "/srv/bbs/desc.txt"; })},
      {{"-a", "255", "desc.txt"}, With([](auto& c) { c.lastCallerName = "LASTUSFF.BBS", c.descSource = "desc.txt"; })},
      // A lone /a followed by no node number: node 0.
      {{"/a", "DESC.TXT"}, With([](auto& c) { c.lastCallerName = "LASTUSER.BBS", c.descSource = "DESC.TXT"; })},
      {{"-a", "/srv/bbs/desc.txt"},
       With([](auto& c) { c.lastCallerName = "LASTUSER.BBS", c.descSource = "/srv/bbs/desc.txt"; })},
      {{"/a", "5", "DESC.TXT"}, With([](auto& c) { c.lastCallerName = "LASTUS05.BBS", c.descSource = "DESC.TXT"; })},
      {{"/a0 DESC.TXT"}, With([](auto& c) { c.lastCallerName = "LASTUSER.BBS", c.descSource = "DESC.TXT"; })},
      {{"/a   textfile.des"},
       With([](auto& c) { c.lastCallerName = "LASTUSER.BBS", c.descSource = "textfile.des"; })},
  };
  for (const RunCase& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    ParseResult r = Parse(c.args);
    ASSERT_EQ(r.action, CommandAction::kRun) << r.message;
    ExpectSame(r.cl, c.want);
  }
}

// Usage requests have exit code 0 and no message; refusals have exit code 1 and a complete text,
// line breaks and bell included.
TEST(CommandLine, UsageAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    CommandAction action;
    std::string message;
    int exitCode;
  };
  const std::string bad = "\n  Argument \"/srv/pub/cor.prm\" not understood!  Use the /? command for help.\a\n";
  // One bad argument refuses the whole command line, wherever it stands, so "/b" before or after
  // it does not help. A missing description file is reported in upper case even when it was typed
  // in lower case. In "/a 5" the 5 is taken as the node, which leaves no file name.
  const std::vector<Case> cases = {
      {{"?"}, CommandAction::kUsage, "", 0},
      {{"/h"}, CommandAction::kUsage, "", 0},
      {{"x/?y"}, CommandAction::kUsage, "", 0},
      {{"-h"}, CommandAction::kUsage, "", 0},
      {{"--help"}, CommandAction::kUsage, "", 0},
      {{"/b", "/?"}, CommandAction::kUsage, "", 0},
      {{"/a01"}, CommandAction::kRefuse, "\n  No file name passed!\a\n", 1},
      {{"/a"}, CommandAction::kRefuse, "\n  No file name passed!\a\n", 1},
      {{"/a01 NOPE.TXT"}, CommandAction::kRefuse, "\n  Error: \"NOPE.TXT\" not found!\a\n", 1},
      {{"/a01 nope.txt"}, CommandAction::kRefuse, "\n  Error: \"NOPE.TXT\" not found!\a\n", 1},
      {{"/a", "5"}, CommandAction::kRefuse, "\n  No file name passed!\a\n", 1},
      // A path where switches were expected: nothing runs.
      {{"/srv/pub/cor.prm"}, CommandAction::kRefuse, bad, 1},
      {{"/srv/pub/cor.prm", "/b"}, CommandAction::kRefuse, bad, 1},
      {{"/b", "/srv/pub/cor.prm", "/p"}, CommandAction::kRefuse, bad, 1},
      {{"/sales/x"}, CommandAction::kRefuse,
       "\n  Argument \"/sales/x\" not understood!  Use the /? command for help.\a\n", 1},
      {{"bbs/purge"}, CommandAction::kRefuse,
       "\n  Argument \"bbs/purge\" not understood!  Use the /? command for help.\a\n", 1},
  };
  // Paths whose pieces include a clean /P or /S: still nothing runs.
  for (std::string path : {"/d/p/x", "/b/u/p/x", "/b/srv/p", "/x/p", "junk/b", "/b/c/sla/x",
                           "/sq/p"}) {
    ParseResult r = Parse({path});
    EXPECT_EQ(r.action, CommandAction::kRefuse) << path;
    EXPECT_EQ(r.exitCode, 1) << path;
    // The flags are checked as well as the action: a caller that looked at them after a refusal
    // must not find a purge or a sort switched on.
    EXPECT_FALSE(r.cl.purgeBatch || r.cl.sortBatch) << path;
  }
  // Switches written together stay as they were.
  for (std::string ok : {"/b/sN", "/b/g", "/b/sla/p", "/p/b", "/s#/b"}) {
    // The counterpart of the paths above: here each piece is a switch of its own, so the argument
    // is accepted even though it holds several slashes.
    EXPECT_EQ(Parse({ok}).action, CommandAction::kRun) << ok;
  }
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    ParseResult r = Parse(c.args);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

// Paths that begin like switches, given as values, stay values: no purge,
// no sort, no usage text, whatever they spell.
TEST(CommandLine, PathValuesNeverBecomeSwitches) {
  // Each path starts with or contains something that would be a switch elsewhere, such as /p, /s,
  // /h or /u.
  for (std::string path : {"/purge/user.bbs", "/sla/x.bbs", "/h/user.bbs", "/u/user.bbs",
                           "/srv/pub/x", "/b/p/s/h"}) {
    for (std::string sw : {"/u", "/m", "/c"}) {
      for (bool joined : {true, false}) {
        // Joined gives one argument such as "/u/purge/user.bbs"; apart gives "/u" and the path as
        // two. Both forms must lead to the same result.
        std::vector<std::string> args =
            joined ? std::vector<std::string>{sw + path} : std::vector<std::string>{sw, path};
        SCOPED_TRACE(sw + " " + path + (joined ? " joined" : " apart"));
        ParseResult r = Parse(args);
        ASSERT_EQ(r.action, CommandAction::kRun) << r.message;
        // These flags are checked for each of the three value switches, before the check of where
        // the path itself ended up.
        EXPECT_FALSE(r.cl.purgeBatch);
        EXPECT_FALSE(r.cl.sortBatch);
        EXPECT_FALSE(r.cl.monoSwitch);
        std::string up = path;
        if (sw == "/u") {
          // Only the base loses its ending, so "/purge/user.bbs" is expected as "/purge/user".
          // Upper case serves just the search; the expected path keeps its spelling.
          if (UpperAscii(up).find(".BBS") != std::string::npos) up.erase(up.size() - 4);
          EXPECT_EQ(r.cl.base, up);
        }
        // The parameter and configuration paths are expected unchanged, with the .bbs ending still
        // there.
        if (sw == "/m") {
          EXPECT_EQ(r.cl.prmPath, up);
        }
        if (sw == "/c") {
          EXPECT_EQ(r.cl.cfgPath, up);
        }
      }
    }
  }
  // These files are all in kFiles, so the /a switch finds them and the run is accepted.
  for (std::string file : {"/purge/desc.txt", "/sort/desc.txt", "/h/desc.txt", "/u/desc.txt"}) {
    SCOPED_TRACE(file);
    // The file name may follow the node after a blank in the same argument or stand in the next
    // one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/a01", file}, std::vector<std::string>{"/a01 " + file}}) {
      ParseResult r = Parse(args);
      ASSERT_EQ(r.action, CommandAction::kRun) << r.message;
      EXPECT_FALSE(r.cl.purgeBatch);
      EXPECT_FALSE(r.cl.sortBatch);
      // Matters for "/u/desc.txt", which would set the base if it were read as a switch.
      EXPECT_FALSE(r.cl.baseGiven);
      EXPECT_EQ(r.cl.lastCallerName, "LASTUS01.BBS");
      EXPECT_EQ(r.cl.descSource, file);
    }
    // Missing, it is refused as a missing file, never taken as a switch.
    ParseResult r = Parse({"/a01", file + ".missing"});
    // The added ending is not in kFiles, so the lookup fails.
    EXPECT_EQ(r.action, CommandAction::kRefuse);
    EXPECT_EQ(r.exitCode, 1);
  }
}

// An argument that begins with "/" and names something that exists is a
// path typed without its switch: refused, whatever switch it would spell.
TEST(CommandLine, ExistingAbsolutePathIsNeverReadAsSwitches) {
  // Read as switches, these would be accepted: /proc begins like /p, /sbin like /s, /bin like /b,
  // /usr like /u and /media like /m. That they exist is what decides against it.
  const std::set<std::string> existing = {"/proc", "/sbin", "/bin", "/usr", "/media"};
  // Says yes to every description file, so the outcome depends on the second lookup alone, the one
  // that tells whether a path exists.
  auto parse = [&](const std::vector<std::string>& args) {
    return ParseCommandLine(
        args, [](std::string_view) { return true; },
        [&](std::string_view p) { return existing.count(std::string(p)) > 0; });
  };
  for (std::string path : existing) {
    SCOPED_TRACE(path);
    // The second form puts a valid /b in front, to show that the path still refuses the run.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{path}, std::vector<std::string>{"/b", path}}) {
      ParseResult r = parse(args);
      EXPECT_EQ(r.action, CommandAction::kRefuse);
      EXPECT_EQ(r.message,
                "\n  Argument \"" + path + "\" not understood!  Use the /? command for help.\a\n");
      EXPECT_EQ(r.exitCode, 1);
      // Covers the /b of the second form too: a refusal leaves no trace of the switches read
      // before it.
      EXPECT_FALSE(r.cl.purgeBatch || r.cl.sortBatch || r.cl.monoSwitch || r.cl.baseGiven);
    }
  }
  // Switches that name nothing keep working.
  EXPECT_TRUE(parse({"/p"}).cl.purgeBatch);
  // A written-out switch still works because "/PURGE" is not among the existing paths; the same
  // argument would be refused if it were.
  EXPECT_TRUE(parse({"/PURGE"}).cl.purgeBatch);
  EXPECT_TRUE(parse({"/sL"}).cl.sortBatch);
  // The whole argument is looked up, not its parts, so /usr inside the value does no harm.
  EXPECT_EQ(parse({"/u/usr/bbs/user"}).cl.base, "/usr/bbs/user");
}

// Words tav does not know, and mixes it does not run, refuse the whole run
// on standard error (kWrongUse): nothing is purged, sorted or exported.
TEST(CommandLine, NeverGuesses) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--pretend"}, "unknown option --pretend"},
      {{"--print"}, "unknown option --print"},
      {{"--preview"}, "unknown option --preview"},
      {{"--purge"}, "unknown option --purge"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--verbose", "/b"}, "unknown option --verbose"},
      {{"--"}, "unknown option --"},
      {{"--help-me"}, "unknown option --help-me"},
      {{"--dry"}, "unknown option --dry"},
      {{"--bogus", "-h"}, "unknown option --bogus"},
      {{"/p", "-dryrun"}, "unknown option -dryrun"},
      {{"/p", "-x"}, "unknown option -x"},
      {{"/x", "/p"}, "unknown option /x"},
      {{"/p", "hello"}, "unknown option hello"},
      {{"/sL", "-q"}, "unknown option -q"},
      {{"/p", "-nx"}, "unknown option -nx"},
      {{"-n"}, "-n previews a purge: it goes with /p only"},
      {{"--dry-run"}, "--dry-run previews a purge: it goes with /p only"},
      {{"/c", "-n"}, "-n previews a purge: it goes with /p only"},
      {{"--dry-run", "/sL", "/p"}, "--dry-run cannot be used with /s"},
      {{"-n", "/p", "/a01", "DESC.TXT"}, "-n cannot be used with /a"},
      {{"--export", "csv", "/p"}, "--export cannot be used with /p"},
      {{"--export", "csv", "/sL"}, "--export cannot be used with /s"},
      {{"--export=csv", "/a01 DESC.TXT"}, "--export cannot be used with /a"},
      {{"--export", "csv", "--dry-run", "/p"}, "--export and --dry-run exclude each other"},
      {{"--export"}, "--export needs a format: csv or json"},
      {{"--export", "--with-passwords"}, "--export needs a format: csv or json"},
      {{"--export="}, "--export needs a format: csv or json"},
      {{"--export", "xml"}, "unknown export format xml (csv or json)"},
      {{"--export", "csv", "x"}, "unknown option x"},
      {{"--with-passwords"}, "--with-passwords goes with --export only"},
      {{"--with-passwords", "/p"}, "--with-passwords goes with --export only"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    ParseResult r = Parse(c.args);
    EXPECT_EQ(r.action, CommandAction::kWrongUse);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.cl.purgeBatch || r.cl.sortBatch || !r.cl.exportFormat.empty());
  }
  // The long options tav knows, in either case; --version is answered
  // before the command line is read.
  EXPECT_EQ(Parse({"--HELP"}).action, CommandAction::kUsage);
  EXPECT_EQ(Parse({"--version"}).action, CommandAction::kRun);
}

TEST(CommandLine, AtMostFifteenSwitchesAreUsed) {
  std::vector<std::string> args(15, "/b");
  args.push_back("/p");
  EXPECT_FALSE(Parse(args).cl.purgeBatch);
  args.erase(args.begin());
  EXPECT_TRUE(Parse(args).cl.purgeBatch);
}

// Reads leading blanks, a sign and digits, and stops at the first other character. Text without a
// number gives 0.
TEST(CommandLine, LeadingNumber) {
  EXPECT_EQ(LeadingNumber("12abc"), 12);
  EXPECT_EQ(LeadingNumber("  -5"), -5);
  EXPECT_EQ(LeadingNumber("x1"), 0);
  EXPECT_EQ(LeadingNumber(""), 0);
  // Values outside 32 bits stop at the nearest limit and do not wrap.
  EXPECT_EQ(LeadingNumber("99999999999999"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
  // written directly as one.
  EXPECT_EQ(LeadingNumber("-99999999999999"), -2147483647 - 1);
}

}  // namespace
}  // namespace tav
