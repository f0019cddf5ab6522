/*
 * Builds the host's files byte by byte at fixed offsets, so that tests can run the real readers on
 * them. The Build functions return the content as a string and their Write partners put it on
 * disk. Numbers go in low byte first, and texts go into heaps that the records point into by
 * 16-bit offset. WriteInstallation ties the builders together: it writes a parameter file whose
 * paths name the other files, then those files themselves. An offset changed here must change in
 * the matching reader too.
 */
#include "support/host_fixture.h"

#include <filesystem>
#include <stdexcept>

#include "platform/cp437.h"
#include "support/user_fixture.h"

namespace tav::fixture {

namespace {

// Stores v low byte first, so 1024 becomes 00 04. A string too short for the word is first filled
// up with zeros; a longer one keeps its length.
void Put16(std::string& b, size_t off, uint16_t v) {
  if (b.size() < off + 2) b.resize(off + 2, '\0');
  b[off] = char(v & 0xFF);
  b[off + 1] = char(v >> 8);
}

// A text heap: offset 0 holds the empty text, so unset offsets read as "".
struct Heap {
  std::string bytes = std::string(1, '\0');
  // Returns the offset from the heap's start, not from the file's. The first text that is not
  // empty gets 1, and a repeated text is stored again.
  uint16_t Add(std::string_view s) {
    if (s.empty()) return 0;
    const size_t at = bytes.size();
    bytes += s;
    bytes += '\0';
    // Offsets are 16-bit words, so a text must start at 65535 or below; its end may lie beyond.
    if (at > 0xFFFF) throw std::length_error("heap too large");
    return uint16_t(at);
  }
};

// Turns an area path such as MSG\GEN into dir/MSG/GEN. The case of the letters is kept.
std::string PosixOf(const std::string& dir, std::string rel) {
  for (char& c : rel)
    if (c == '\\') c = '/';
  return dir + "/" + rel;
}

}  // namespace

// --- parameter file ---------------------------------------------------------

std::string BuildPrm(const PrmSpec& spec) {
  std::string b(spec.heapBase, '\0');
  // Makes room for the whole 829-byte header even when the heap base is lower.
  if (b.size() < 829) b.resize(829, '\0');
  b[0] = spec.signature;
  Put16(b, 2, spec.heapBase);
  Put16(b, 26, spec.newUserPriv);
  Heap heap;
  Put16(b, 553, heap.Add(spec.systemPath));
  Put16(b, 563, heap.Add(spec.userFileBase));
  Put16(b, 615, heap.Add(spec.accessFile));
  // A 27th name would land on 695 + 52 = 747, the first language, so names past 26 are left out.
  for (size_t i = 0; i < spec.protocols.size() && i < 26; ++i)
    Put16(b, 695 + 2 * i, heap.Add(spec.protocols[i]));
  // The entry after the last name points at the empty text (offset 0).
  for (int i = 0; i < 8; ++i) Put16(b, 747 + 2 * i, heap.Add(spec.languages[i]));
  Put16(b, 773, heap.Add(spec.newUserMsgArea));
  Put16(b, 777, heap.Add(spec.newUserFileArea));
  Put16(b, 783, heap.Add(spec.archiverFile));
  Put16(b, 787, heap.Add(spec.tagDirectory));
  Put16(b, 823, heap.Add(spec.messageAreaFile));
  // Brings the header back to exactly heapBase bytes, since the heap must start where the word at
  // offset 2 says. With a base below 829 the header fields past it are lost.
  b.resize(spec.heapBase, '\0');
  b += heap.bytes;
  return b;
}

void WritePrm(const std::string& posixPath, const PrmSpec& spec) {
  WriteBytes(posixPath, BuildPrm(spec));
}

// --- access classes ------------------------------------------------------------

std::string BuildAccessClasses(const std::vector<ClassSpec>& classes, int recSize) {
  // The class word at offset 44 takes two bytes, so a shorter record would run into the next one.
  if (recSize < 46) throw std::invalid_argument("class record below 46 bytes");
  std::string b(12, '\0');
  Put16(b, 0, 1);
  Put16(b, 4, 12);
  Put16(b, 6, uint16_t(classes.size()));
  Put16(b, 8, uint16_t(recSize));
  // Names are gathered apart because their offsets count from the heap's start, and the heap can
  // follow only after the last record.
  std::string heap;
  for (size_t i = 0; i < classes.size(); ++i) {
    const ClassSpec& c = classes[i];
    const size_t at = 12 + i * size_t(recSize);
    b.resize(at + size_t(recSize), '\0');
    Put16(b, at, c.level);
    // A hot key of 0 takes the name's first letter, so {10, "Twit"} gets 'T'; without a name it is
    // a blank.
    char hot = c.hotKey ? c.hotKey : (c.name.empty() ? ' ' : c.name[0]);
    // Going through uint8_t keeps the high byte 0. A signed char of 0x80 or above would otherwise
    // fill it with 0xFF.
    Put16(b, at + 2, uint16_t(uint8_t(hot)));
    // Taken before the name is added, so it points at the name's first byte: "Twit" gets 0 and
    // "New" after it gets 5.
    Put16(b, at + 4, uint16_t(heap.size()));
    Put16(b, at + 44, c.classWord);
    heap += c.name;
    heap += '\0';
  }
  return b + heap;
}

void WriteAccessClasses(const std::string& posixPath, const std::vector<ClassSpec>& classes,
                        int recSize) {
  WriteBytes(posixPath, BuildAccessClasses(classes, recSize));
}

// The class words are different single bits, so a mixed-up class shows in its word.
std::vector<ClassSpec> StandardClasses() {
  return {{5, "Twit", 'T', 0x0001},     {10, "New", 'N', 0x0002},
          {30, "Regular", 'R', 0x0004}, {50, "Member", 'M', 0x0008},
          {90, "CoSysop", 'C', 0x0010}, {100, "Sysop", 'S', 0x0020},
          {65535, "Hidden", 'H', 0x0040}};
}

// --- archiver control file ----------------------------------------------------

void WriteTextLines(const std::string& posixPath, const std::vector<std::string>& lines,
                    std::string_view lineEnd) {
  std::string b;
  // The last line gets its line end as well.
  for (const std::string& l : lines) {
    b += l;
    b += lineEnd;
  }
  WriteBytes(posixPath, b);
}

std::vector<std::string> ArchiverBlock(std::string_view name, std::string_view extension) {
  std::string n(name), e(extension);
  return {"Archiver " + n,
          "    Extension " + e,
          "    Add " + n + " a %a %f",
          "    Extract " + n + " x %a %f",
          "End Archiver",
          ""};
}

std::vector<std::string> StandardArchiverLines() {
  std::vector<std::string> lines = {"; Archivers known to the BBS.", "%include common.ctl", ""};
  // The first element has to name std::pair, as braces alone give no type to deduce; the others
  // convert to it.
  for (auto [n, e] : {std::pair{"ZIP", "zip"}, {"ARJ", "arj"}, {"LHA", "lzh"}}) {
    std::vector<std::string> blk = ArchiverBlock(n, e);
    lines.insert(lines.end(), blk.begin(), blk.end());
  }
  // A DOS line is passed over by ParseArchivers and an OS2 line is taken. The whole list therefore
  // gives RAR, LHA, ARJ and ZIP in slots 1 to 4, the reverse of the file's order.
  lines.push_back("DOS Archiver PAK");
  lines.push_back("OS2 Archiver RAR");
  lines.push_back("End Archiver");
  return lines;
}

// --- message areas ---------------------------------------------------------------

std::string BuildMessageAreas(const std::vector<AreaSpec>& areas) {
  std::string b(4, '\0');
  Put16(b, 0, uint16_t(areas.size()));
  for (const AreaSpec& a : areas) {
    // Entries differ in length, so each starts where the last one ended. A 7-character path needs
    // 48 + 8 + 10 = 66 bytes, which puts the second entry at 4 + 66 = 70.
    const size_t e = b.size();
    const uint16_t fixed = 48, items = 1;
    // The length 2 keeps the NUL after "x", at which a plain literal would stop. It also puts the
    // path at heap offset 2.
    std::string heap = std::string("x\0", 2) + a.path + std::string(1, '\0');
    b.resize(e + fixed + 8 * items, '\0');
    Put16(b, e, fixed);
    Put16(b, e + 2, items);
    Put16(b, e + 4, uint16_t(heap.size()));
    Put16(b, e + 12, 2);  // the path follows a short name in the heap
    b[e + 44] = char(a.type);
    b += heap;
  }
  return b;
}

void WriteMessageAreas(const std::string& posixPath, const std::vector<AreaSpec>& areas) {
  WriteBytes(posixPath, BuildMessageAreas(areas));
}

void WriteLastRead(const std::string& posixPath, int entries, int entrySize) {
  std::string b;
  for (int s = 0; s < entries; ++s) {
    // Entry 0 holds 1000, written as E8 03 with two-byte entries. From entry 64536 on, two bytes
    // no longer hold the whole value.
    uint32_t v = uint32_t(s + 1000);
    for (int i = 0; i < entrySize; ++i) b += char((v >> (8 * i)) & 0xFF);
  }
  WriteBytes(posixPath, b);
}

// --- TAV.CFG -------------------------------------------------------------------------

std::string BuildConfig(int scheme, int dateFormat, bool soundOn, bool showPassword, int size,
                        uint8_t fill) {
  // The buffer has at least 2050 bytes, so the writes at 642 and 643 stay inside it for a short
  // file too; the cut to size comes last.
  std::string b(size_t(size > 2050 ? size : 2050), char(fill));
  b[0] = char(scheme);
  b[1] = char(dateFormat);
  b[642] = soundOn ? 7 : ' ';
  b[643] = showPassword ? 1 : 0;
  b.resize(size_t(size));
  return b;
}

// --- installation ----------------------------------------------------------------

std::vector<UserRecord> SlottedUsers() {
  // Slots start at 1 here, while the default users of WriteInstallation get 0, 1 and 2.
  std::vector<UserRecord> users = {MakeUser("Sysop Person"), MakeUser("Ann Example"),
                                   MakeUser("Bob Tester")};
  users[0].SetPriv(100);
  for (int i = 0; i < 3; ++i) users[i].SetLastReadSlot(uint16_t(i + 1));
  return users;
}

void WriteInstallation(const std::string& dir, const InstallSpec& spec) {
  std::filesystem::create_directories(dir);
  // Goes straight in front of the file names, so it must be empty or end with its own separator.
  const std::string& h = spec.hostDir;
  PrmSpec prm;
  prm.newUserPriv = spec.newUserPriv;
  prm.systemPath = h;
  prm.userFileBase = h + "USER";
  prm.accessFile = h + "ACCESS";
  prm.protocols = spec.protocols;
  prm.languages = spec.languages;
  prm.newUserMsgArea = "General";
  prm.newUserFileArea = "Uploads";
  prm.archiverFile = h + "ARCHIVER.CTL";
  // An empty text makes the reader use the system path plus "Dats\", which is the directory
  // created below.
  prm.tagDirectory = "";
  prm.messageAreaFile = h + "MSGAREA.DAT";
  WritePrm(dir + "/COR.PRM", prm);

  std::vector<UserRecord> users = spec.users;
  // Levels and slots are set for the default users alone; users given in the spec are written as
  // they come.
  if (users.empty()) {
    users = {MakeUser("Sysop Person", spec.recordLength), MakeUser("Ann Example", spec.recordLength),
             MakeUser("Bob Tester", spec.recordLength)};
    users[0].SetPriv(100);
    users[1].SetPriv(30);
    users[2].SetPriv(10);
    for (size_t i = 0; i < users.size(); ++i) users[i].SetLastReadSlot(uint16_t(i));
  }
  WriteUserFile(dir + "/USER.BBS", users, spec.recordLength);
  WriteAccessClasses(dir + "/ACCESS.DAT", spec.classes);
  WriteTextLines(dir + "/ARCHIVER.CTL", spec.archiverLines);
  std::filesystem::create_directories(dir + "/Dats");

  // Without areas no MSGAREA.DAT is written, though the parameter file still names it.
  if (!spec.areas.empty()) {
    std::vector<AreaSpec> named = spec.areas;
    for (AreaSpec& a : named) {
      // Must come before hostDir is put in front of a.path: the directories are made under dir,
      // while the area file needs the path as the host names it.
      const std::string posix = PosixOf(dir, a.path);
      if (a.type == 1) {
        std::filesystem::create_directories(posix);
        WriteLastRead(posix + "/LASTREAD.BBS", a.lastReadEntries, 2);
      } else if (a.type == 2) {
        // Type 2 names a file base, so only the directory above it is created. Its last-read
        // entries have 4 bytes, those of type 1 have 2.
        std::filesystem::create_directories(std::filesystem::path(posix).parent_path());
        WriteLastRead(posix + ".SQL", a.lastReadEntries, 4);
      }
      a.path = h + a.path;
    }
    WriteMessageAreas(dir + "/MSGAREA.DAT", named);
  }
  if (!spec.helpText.empty()) WriteBytes(dir + "/TAV.HLP", spec.helpText);
  // The last caller is user 1, so with a single user these files are left out even when asked for.
  if (spec.writeLastUser && users.size() > 1) {
    WriteUserFile(dir + "/LASTUSER.BBS", {users[1]}, spec.recordLength);
    WriteUserFile(dir + "/LASTUS01.BBS", {users[1]}, spec.recordLength);
  }
}

std::string DemoHelpText() {
  // These are 22 lines, the most the help page may have, so a new line has to replace an old one.
  static const char* const kLines[] = {
      "",
      "  Moving around                          Changing the record",
      "  Up / Down    previous / next user      A  access class     W  password",
      "  PgUp / PgDn  ten users back / on       K  keys             F  user flags",
      "  Home / End   first / last user         X  expiration       R  areas",
      "  1 / J        first / last user         H  help level       V  video mode",
      "  G            go to a user number       L  language         T  protocol",
      "  S            search (NeXt: menu)       C  archiver         N  nulls",
      "  I            list of users             E  edit every field in place",
      "                                         Alt-1..8, Alt-A..X  toggle a key",
      "  Records",
      "  Ins          append a new user         D, Del  mark deleted (toggle)",
      "  P            mark permanent (toggle)   =       show / hide passwords",
      "  Esc          menu bar                  F1      this page",
      "",
      "  Maintenance  Ctrl-P or |  purge (pack) the user file",
      "               Ctrl-S  sort the view   Ctrl-R  restore purged users",
      "               Global menu: key settings, purge settings, save as sorted",
      "",
      "  Batch: tav /a01 DESC.TXT (description for the last caller on node 1)",
      "         tav /p (purge)    tav /sL (sort by last name and save)",
      "         tav /g25 (start at user 25)    tav /b (monochrome)",
  };
  std::string s;
  for (const char* l : kLines) {
    s += cp437::FromUtf8(l);
    s += "\r\n";
  }
  return s;
}

}  // namespace tav::fixture
