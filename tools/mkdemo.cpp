// tav-demo: writes a demo installation: host parameter file, about 200
// varied users, access classes, archivers, message areas with last-read
// files, last-caller files, a description text for /a, TAV.CFG and TAV.HLP.
//   tav-demo [--relative] DIR
// DIR must be new or empty: a demo written over a real installation would
// destroy it. The parameter file names every file by DIR's full path, so
// that tav finds the installation from anywhere (/m, CORVINA); with
// --relative it names them relative to the directory tav starts in, so
// that a copy of DIR works on its own (the tests copy one pristine demo).
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/cp437.h"
#include "support/host_fixture.h"
#include "support/user_fixture.h"

using namespace tav;
using namespace tav::fixture;

namespace {

// A small deterministic generator, so every demo is the same.
struct Rng {
  // The seed is fixed, and every draw below moves this one state on. Adding, removing or
  // reordering a draw changes all the random values that come after it.
  uint32_t s = 20240615;
  uint32_t Next() {
    s = s * 1103515245u + 12345u;
    // The low bits of a generator modulo 2^32 repeat after very few steps, the lowest one simply
    // alternating, so the bottom 8 are dropped. Results are 24 bits wide, 0 to 16777215.
    return s >> 8;
  }
  // Yields 0 to n-1. n must be positive, since 0 would divide by zero.
  int Below(int n) { return int(Next() % uint32_t(n)); }
  template <typename T, size_t N>
  const T& Pick(const T (&a)[N]) { return a[Below(int(N))]; }
};

// Packs a DOS date into the low 16 bits and a DOS time into the high 16, with seconds halved.
// Stamp(2025, 6, 30, 0, 0, 0) gives 45*512 + 6*32 + 30 = 23262 with a zero time half. Because the
// time sits on top, comparing two stamps as plain integers does not order them by date. Years
// before 1980 do not fit.
uint32_t Stamp(int y, int mo, int d, int h, int mi, int s) {
  return uint32_t((y - 1980) * 512 + mo * 32 + d) | uint32_t(h * 2048 + mi * 32 + s / 2) << 16;
}

const char* const kFirst[] = {"Anna",  "Bert",   "Carla", "Dieter", "Eva",    "Frank", "Gina",
                              "Hanno", "Ilse",   "Jonas", "Karin",  "Lars",   "Mona",  "Nils",
                              "Olga",  "Peter",  "Quinn", "Rita",   "Sven",   "Tina",  "Ulf",
                              "Vera",  "Walter", "Xenia", "Yann",   "Zoe",    "Marek", "Lotte"};
const char* const kLast[] = {"Albers", "Brandt", "Claasen", "Dorn",    "Eggers", "Fink",
                             "Graf",   "Hansen", "Iversen", "Jansen",  "Krause", "Lorenz",
                             "Meyer",  "Nagel",  "Ostrow",  "Petersen", "Quast", "Richter",
                             "Sommer", "Thiel",  "Ulrich",  "Vogt",    "Weber",  "Zander"};
const char* const kCity[] = {"Hamburg, DE", "Bremen, DE",   "Kiel, DE",      "Aarhus, DK",
                             "Malmo, SE",   "Rotterdam, NL", "Lyon, FR",     "Graz, AT",
                             "Basel, CH",   "Porto, PT",    "Leeds, UK",     "Duluth, MN",
                             "Tacoma, WA",  "Halifax, NS",  "Perth, WA",     "Z\x81rich, CH"};  // 0x81 is CP437 for ü
const char* const kAlias[] = {"Nightowl", "Byteman", "Modemkid", "Sysgal",  "Packet",
                              "Zmodem",   "Echo",    "Lurker",   "Fido Fan", "Ansi Art",
                              "",         "",        "Crash",    "Hotkey",  "Doorway"};
const char* const kMsgArea[] = {"General", "Sysop", "Netmail", "Trading", "Hardware"};
const char* const kFilArea[] = {"Uploads", "Utilities", "Games", "Text files", "Archivers"};
const char* const kDesc[] = {
    "Runs a two-line BBS of his own; asked about echomail links and the file areas.",
    "New caller from the user group.  Interested in the games area.",
    "Verified by voice call.  Prefers ANSI, 80x25, Zmodem.",
    "Uploads a lot of utilities; consider a higher download ratio for this user.",
    "Moderator of the hardware echo.",
    "Asked to be removed from the user list.  Chat is off on request.",
};
// Repeated entries act as weights: a draw gives level 30 four times in twelve and level 10 three
// times. The draw in main uses the literal 12, so it must change with the length of this table.
const uint16_t kLevels[] = {5, 10, 10, 10, 30, 30, 30, 30, 50, 50, 90, 20};

std::string Digits(Rng& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char('0' + r.Below(10));
  return s;
}

const char kUsage[] = "usage: tav-demo [--relative] DIR\n";

int Refuse(const std::string& text) {
  std::fprintf(stderr, "tav-demo: %s\n", text.c_str());
  return 1;
}

// DIR as the host names directories in its files (CP437, "\\" and "/" both
// separators, ending in one), or nullopt when a host path cannot name it.
std::optional<std::string> HostDirOf(const std::filesystem::path& dir) {
  const std::string posix = dir.string();
  const std::string host = cp437::FromUtf8(posix);
  if (posix.find('\\') != std::string::npos || cp437::NameToUtf8(host) != posix)
    return std::nullopt;
  return host.back() == '/' ? host : host + "/";
}

// A word for the shell: as it is when it needs no quoting.
std::string ShellQuoted(const std::string& s) {
  if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789/._-+,:@%") == std::string::npos)
    return s;
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Writes the installation into dir (created when missing) with hostDir
// before every host path; throws on a file that cannot be written.
void WriteDemo(const std::string& dir, const std::string& hostDir, bool relative) {
  std::filesystem::create_directories(dir);
  const std::string ext = dir + "/USER.EXT";

  Rng r;
  std::vector<UserRecord> users;
  const std::vector<ClassSpec> classes = StandardClasses();
  auto classWord = [&](uint16_t level) -> uint16_t {
    for (const ClassSpec& c : classes)
      if (c.level == level) return c.classWord;
    return 0;
  };

  for (int i = 0; i < 200; ++i) {
    std::string name = i == 0 ? "Sysop Person"
                              : std::string(r.Pick(kFirst)) + " " + r.Pick(kLast);
    UserRecord u = MakeUser(cp437::FromUtf8(name));
    u.SetLastReadSlot(uint16_t(i));
    u.SetCity(r.Pick(kCity));
    u.SetAlias(i == 0 ? "The Sysop" : r.Pick(kAlias));
    u.SetPhone("+49 40 " + Digits(r, 7));
    if (r.Below(3) == 0) u.SetDataPhone("+49 40 " + Digits(r, 7));
    u.SetPassword(i % 17 == 3 ? std::string("\x8f\x1b\xa7\x22secret", 10) : "pw" + Digits(r, 6));
    if (i % 17 == 3) u.SetBits(uint8_t(u.Bits() | 0x40));  // stored encrypted
    const uint16_t level = i == 0 ? 100 : i == 1 ? 90 : kLevels[r.Below(12)];
    u.SetPriv(level);
    u.SetClassWord(classWord(level));
    static const uint8_t kHelp[] = {6, 4, 2, 3};
    u.SetHelpLvl(kHelp[i % 7 == 6 ? 3 : r.Below(3)]);
    const int video = i % 4;  // TTY, ANSI, RIP, Avatar
    u.SetVidMode(video == 0 ? 0 : video == 3 ? 2 : 1);
    uint8_t bits = uint8_t(r.Below(64) & 0x3F) | (u.Bits() & 0x40);
    if (video == 2) bits |= 0x80;
    u.SetBits(bits);
    u.SetBits2(uint16_t(r.Below(256) & 0xDB));
    u.SetNulls(uint8_t(r.Below(4) == 0 ? r.Below(10) : 0));
    if (r.Below(4) != 0) {
      u.SetDobDay(uint8_t(1 + r.Below(28)));
      u.SetDobMonth(uint8_t(1 + r.Below(12)));
      u.SetDobYear(uint16_t(1940 + r.Below(66)));
    }
    const int year = 2021 + r.Below(4);
    u.SetFCall(Stamp(year - r.Below(5), 1 + r.Below(12), 1 + r.Below(28), r.Below(24), r.Below(60), 0));
    u.SetLCall(Stamp(year, 1 + r.Below(12), 1 + r.Below(28), r.Below(24), r.Below(60), 2 * r.Below(30)));
    u.SetLPWChg(Stamp(year - r.Below(2), 1 + r.Below(12), 1 + r.Below(28), 0, 0, 0));
    u.SetLastFileScanDate(Stamp(year, 1 + r.Below(12), 1 + r.Below(28), 0, 0, 0));
    u.SetCallTot(uint16_t(r.Below(5) == 0 ? r.Below(3) : r.Below(3000)));
    u.SetCallTdy(uint16_t(r.Below(3)));
    u.SetMsgW(r.Below(800));
    u.SetMsgR(r.Below(9000));
    u.SetUpKb(r.Below(60000));
    u.SetDnKb(r.Below(250000));
    u.SetDnKbToday(r.Below(900));
    u.SetUpFiles(r.Below(300));
    u.SetDnFiles(r.Below(2000));
    u.SetDnFilesToday(r.Below(12));
    u.SetTimeTdy(uint16_t(r.Below(120)));
    u.SetTimeCrd(uint16_t(r.Below(60)));
    u.SetMtxCrd(uint16_t(r.Below(50000)));
    u.SetMtxDbt(uint16_t(r.Below(20000)));
    u.SetPCrd(r.Below(500));
    u.SetPDbt(r.Below(200));
    u.SetScrW(uint8_t(r.Below(6) == 0 ? 132 : 80));
    u.SetScrL(uint8_t(r.Below(5) == 0 ? 50 : 25));
    u.SetSex(uint8_t(r.Below(3)));
    u.SetLang(uint8_t(r.Below(10) == 0 ? r.Below(8) : r.Below(3)));
    static const uint8_t kProto[] = {0, 1, 2, 250, 250, 252, 253, 254, 255};
    u.SetFilTran(r.Pick(kProto));
    u.SetFilComp(uint8_t(r.Below(5)));
    u.SetKeys(r.Next() & r.Next());
    u.SetMsgArea(r.Pick(kMsgArea));
    u.SetFilArea(r.Pick(kFilArea));
    switch (r.Below(8)) {  // expiry settings
      case 0:
        u.SetExpireFlags(0x01 | 0x04);
        u.SetExpireDate(Stamp(2025 + r.Below(2), 1 + r.Below(12), 1 + r.Below(28), 0, 0, 0));
        u.SetExpireClass(10);
        break;
      case 1:
        u.SetExpireFlags(0x02 | 0x08);
        u.SetExpireMinutes(60 * (1 + r.Below(100)));
        break;
      case 2:
        u.SetExpireFlags(0x01 | 0x02 | 0x04);
        u.SetExpireDate(Stamp(2025, 6, 30, 0, 0, 0));
        u.SetExpireMinutes(600);
        u.SetExpireClass(5);
        break;
      default: break;
    }
    if (i == 0) {
      u.SetStatus(2);
      u.SetKeys(0xFFFFFFFFu);
    } else if (i % 13 == 5) {
      u.SetStatus(1);  // deleted, waiting for the purge
    } else if (i % 23 == 7) {
      u.SetStatus(2);  // permanent
    }
    if (i % 5 == 2) u.SetExtOffset(AppendDescriptionEntry(ext, uint16_t(i), cp437::FromUtf8(r.Pick(kDesc))));
    users.push_back(u);
  }

  InstallSpec spec;
  spec.hostDir = hostDir;
  spec.users = users;
  spec.protocols = {"HSLink", "Kermit", "ZedZap"};
  spec.areas = {{"MSG\\GENERAL", 1, 200}, {"MSG\\SYSOP", 1, 200}, {"MSG\\NETMAIL", 2, 200}};
  spec.helpText = DemoHelpText();
  spec.writeLastUser = true;
  WriteInstallation(dir, spec);
  WriteUserFile(dir + "/LASTUS02.BBS", {users[7]});

  // Settings: key labels and a few purge thresholds.
  std::string cfg = BuildConfig(2, 0, true, false);
  const char* const kLabels[] = {"Downloads", "Chat", "Doors", "Offline reader", "QWK", "Upload",
                                 "Sysop area", "Netmail"};
  for (int k = 0; k < 8; ++k) {
    std::string l = kLabels[k];
    l.resize(20, '\0');
    cfg.replace(size_t(2 + 20 * k), 20, l);
  }
  for (int slot : {0, 1}) {  // Twit and New: purge after 3 calls and 90 days
    auto put32 = [&](size_t off, uint32_t v) {
      for (int b = 0; b < 4; ++b) cfg[off + size_t(b)] = char((v >> (8 * b)) & 0xFF);
    };
    put32(size_t(742 + 4 * slot), 3);
    put32(size_t(938 + 4 * slot), 90);
    cfg[size_t(1134 + slot)] = 1;
  }
  // The log's name field holds 52 characters.
  std::string log = relative ? std::string("TAV.LOG") : hostDir + "TAV.LOG";
  if (log.size() > 52) {
    std::printf("The log's full path is longer than TAV.CFG holds: tav writes TAV.LOG in the\n"
                "directory it is started in.\n");
    log = "TAV.LOG";
  }
  cfg.replace(1347, log.size(), log);
  WriteBytes(dir + "/TAV.CFG", cfg);

  WriteTextLines(dir + "/DESC.TXT",
                 {"Called in from the demo: try  tav /a01 DESC.TXT  to attach this text to the",
                  "last caller of node 1 (LASTUS01.BBS).", ""});
  std::printf("Demo installation written to %s (%zu users).\n", dir.c_str(), users.size());
}

// How to start tav on what was written.
void SayHowToTry(const std::string& dir, bool relative) {
  const std::string shell = ShellQuoted(dir);
  std::printf("Try it: cd %s && tav\n", shell.c_str());
  if (relative) return;
  const std::filesystem::path prm = std::filesystem::absolute(dir).lexically_normal() / "COR.PRM";
  std::printf("    or, from anywhere: tav /m %s\n", ShellQuoted(prm.string()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool relative = false, unknown = false;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--relative")
      relative = true;
    else if (a.size() > 1 && a[0] == '-')
      unknown = true;
    else
      dirs.emplace_back(a);
  }
  if (unknown || dirs.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string dir = dirs[0];
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
    if (!std::filesystem::is_directory(dir, ec))
      return Refuse(dir + " is not a directory.");
    if (!std::filesystem::is_empty(dir, ec) || ec)
      return Refuse(dir + " is not empty: give a new or empty directory.");
  }
  std::string hostDir = ".\\";
  if (!relative) {
    const std::optional<std::string> full =
        HostDirOf(std::filesystem::absolute(dir).lexically_normal());
    if (!full)
      return Refuse("the full path of " + dir +
                    " cannot be written in a parameter file (a backslash, or a character"
                    " outside code page 437); give another directory or --relative.");
    hostDir = *full;
  }
  try {
    WriteDemo(dir, hostDir, relative);
    SayHowToTry(dir, relative);
  } catch (const std::exception& e) {
    return Refuse(std::string("writing the demo failed: ") + e.what());
  }
  return 0;
}
