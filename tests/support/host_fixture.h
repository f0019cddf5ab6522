#pragma once
// Builders of the host's files for tests and the demo: parameter file (with
// its heap), access-class file, archiver control file, message-area file with
// the areas' last-read files, TAV.CFG, help file, and a whole installation in
// a directory. Texts inside the files are CP437; the paths given to the
// writers are POSIX paths.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "userfile/user_record.h"

namespace tav::fixture {

// --- host parameter file ---------------------------------------------------
struct PrmSpec {
  char signature = 'C';
  uint16_t heapBase = 1024;  // the heap starts here (the header is 829 bytes)
  uint16_t newUserPriv = 10;
  std::string systemPath;        // host path texts, as the host writes them
  std::string userFileBase;      // without ".BBS"
  std::string accessFile;        // without ".DAT"
  std::vector<std::string> protocols;  // an empty name is added to end the list
  std::array<std::string, 8> languages;
  std::string newUserMsgArea;
  std::string newUserFileArea;
  std::string archiverFile;
  std::string tagDirectory;      // the directory that holds "Dats\"
  std::string messageAreaFile;
};
std::string BuildPrm(const PrmSpec& spec);
void WritePrm(const std::string& posixPath, const PrmSpec& spec);

// --- access-class file ---------------------------------------------------
struct ClassSpec {
  uint16_t level = 0;
  std::string name;
  char hotKey = 0;          // 0: the name's first letter
  uint16_t classWord = 0;
};
// recSize >= 46; the records start right after the 12-byte header and the
// name heap follows them.
std::string BuildAccessClasses(const std::vector<ClassSpec>& classes, int recSize = 60);
void WriteAccessClasses(const std::string& posixPath, const std::vector<ClassSpec>& classes,
                        int recSize = 60);
// Twit 5, New 10, Regular 30, Member 50, CoSysop 90, Sysop 100, Hidden 65535.
std::vector<ClassSpec> StandardClasses();

// --- archiver control file ------------------------------------------------
// Lines written with CR LF. ArchiverBlock gives the few lines the host writes
// for one archiver ("Archiver NAME" ... "End Archiver").
void WriteTextLines(const std::string& posixPath, const std::vector<std::string>& lines,
                    std::string_view lineEnd = "\r\n");
std::vector<std::string> ArchiverBlock(std::string_view name, std::string_view extension);
std::vector<std::string> StandardArchiverLines();  // ZIP, ARJ, LHA, RAR, plus skipped lines

// --- message areas and last-read files ------------------------------------
struct AreaSpec {
  std::string path;  // host path text of the area (WriteInstallation: relative
                     // to the installation, "\" or "/" separated)
  int type = 1;      // 1 directory (LASTREAD.BBS inside), 2 base name (+ ".SQL")
  int lastReadEntries = 20;  // WriteInstallation writes a last-read file this long
};
std::string BuildMessageAreas(const std::vector<AreaSpec>& areas);
void WriteMessageAreas(const std::string& posixPath, const std::vector<AreaSpec>& areas);
// A last-read file of `entries` entries of entrySize (2 or 4) bytes, entry s
// holding s + 1000 (so cleared entries show).
void WriteLastRead(const std::string& posixPath, int entries, int entrySize);

// --- TAV.CFG -----------------------------------------------------------------
// 2050 bytes (or `size` bytes: shorter or longer files) with the scheme, date
// format, sound and password bytes set and every other byte `fill`.
std::string BuildConfig(int scheme, int dateFormat, bool soundOn, bool showPassword,
                        int size = 2050, uint8_t fill = 0);

// --- whole installation ----------------------------------------------------
struct InstallSpec {
  // How the parameter file names the installation directory: every host file
  // is hostDir + its name ("" = relative to the working directory; a POSIX
  // directory with a trailing "/"; or a DOS path like "C:\COR\" with
  // TAV_DRIVE_C set).
  std::string hostDir;
  std::vector<UserRecord> users;  // empty: three standard users
  int recordLength = 460;
  std::vector<ClassSpec> classes = StandardClasses();
  std::vector<std::string> protocols = {"HSLink", "Kermit", "ZedZap"};
  std::array<std::string, 8> languages = {"English", "Deutsch", "Francais", "Espanol",
                                          "Italiano", "Nederlnd", "Svenska", "Suomi"};
  std::vector<std::string> archiverLines = StandardArchiverLines();
  std::vector<AreaSpec> areas;  // message areas (their directories are created)
  std::string helpText;         // written as TAV.HLP when not empty
  bool writeLastUser = false;   // LASTUSER.BBS and LASTUS01.BBS (copies of user 1)
  uint16_t newUserPriv = 10;
};
// Sysop Person (level 100), Ann Example and Bob Tester at last-read slots
// 1, 2 and 3: the users of the tests that run the whole program.
std::vector<UserRecord> SlottedUsers();
// Writes COR.PRM, USER.BBS, ACCESS.DAT, ARCHIVER.CTL, MSGAREA.DAT (when
// areas are given) and the optional files into posixDir (created).
void WriteInstallation(const std::string& posixDir, const InstallSpec& spec);

// A help file worth reading (at most 22 lines of at most 80 characters).
std::string DemoHelpText();

}  // namespace tav::fixture
