// Writes the seed corpora of the fuzz targets from the fixture builders:
//   fuzz_seeds DIR   (DIR/<target>/<name> for each seed)
// Seeds are small on purpose: each shows one shape of input (a good file,
// and the malformed ones the readers must refuse or carry over).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/user_fixture.h"

namespace {

using namespace tav;
std::string root;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(root + "/" + target);
  fixture::WriteBytes(root + "/" + target + "/" + name, bytes);
}

std::string U16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

std::string Record(const std::string& name, int stride) {
  UserRecord r = fixture::MakeUser(name, stride);
  std::string b(reinterpret_cast<const char*>(r.bytes.data()), UserRecord::kSize);
  b.resize(size_t(stride), '\0');
  return b;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root = argv[1];

  // Host files: the selector byte picks the reader (1 access classes, 2 archivers).
  {
    fixture::PrmSpec prm;
    prm.systemPath = "C:\\BBS\\";
    prm.userFileBase = "C:\\BBS\\USER";
    prm.accessFile = "C:\\BBS\\ACCESS";
    prm.protocols = {"Zmodem", "Xmodem"};
    prm.messageAreaFile = "C:\\BBS\\MSGAREA";
    Seed("host_files_fuzz", "prm", std::string(1, '\0') + fixture::BuildPrm(prm));
  }
  Seed("host_files_fuzz", "classes", "\x01" + fixture::BuildAccessClasses(fixture::StandardClasses()));
  Seed("host_files_fuzz", "classes-narrow",
       "\x01" + fixture::BuildAccessClasses({{5, "Twit"}, {100, "Sysop", 'Y'}}, 46));
  Seed("host_files_fuzz", "archivers", "\x02" + Lines(fixture::StandardArchiverLines()));
  Seed("host_files_fuzz", "archiver-lf", "\x02" + Lines(fixture::ArchiverBlock("ZIP", "ZIP"), "\n"));
  Seed("host_files_fuzz", "archiver-open", "\x02" "Archiver ZIP\r\nExtension ZIP\r\n");

  Seed("config_fuzz", "good", fixture::BuildConfig(1, 2, true, true));
  Seed("config_fuzz", "short", fixture::BuildConfig(0, 1, false, false, 700));

  // Command lines: the first byte says what exists; arguments NUL-separated.
  Seed("command_line_fuzz", "sort", std::string("\x00/sLA\0/uC:\\BBS\\USERS.BBS", 24));
  Seed("command_line_fuzz", "desc", std::string("\x01/a01\0/g12\0/b", 14));
  Seed("command_line_fuzz", "usage", std::string("\x00/?", 3));
  Seed("command_line_fuzz", "odd", std::string("\x02/cTAV.CFG\0/x\0/p\0/s\0/a", 23));

  Seed("key_decoder_fuzz", "sequences", "\x1b[A\x1b[1~\x1bOP\x1b[15~\x1b[H\x1b[4~x\x1bx");
  Seed("key_decoder_fuzz", "utf8-timeouts", "\xc3\xa9\x1b\xff\x00\x00\xe2\x94\x80\x1b[\xff\x00\x00");
  Seed("key_decoder_fuzz", "curses", "\xff\x01\x06\xff\x01\x08q\x1b[999999999999999999999999999999~");

  Seed("help_file_fuzz", "help", Lines({"  F1  Help", "", "  Esc Leave", std::string(100, 'x')}));
  Seed("help_file_fuzz", "mixed", "one\rtwo\nthree\r\n\x1a" "after");

  Seed("description_source_fuzz", "three", Lines({"I run a board.", "Hello there", "bye"}));
  Seed("description_source_fuzz", "long",
       std::string(200, 'a') + " " + std::string(90, ' ') + "b\n" + std::string(60, ' ') + "c\n");

  // Description entries: slot, offset, text length, text, then the file.
  Seed("description_entries_fuzz", "entry",
       U16(3) + U32(2) + "\x05hello" + "C!" + U16(3) + U16(4) + "abc" + std::string(1, '\0'));
  Seed("description_entries_fuzz", "torn", U16(1) + U32(2) + "\x00" + "C!" + U16(1) + U16(166) + "ab");
  for (unsigned n : {0u, 1u, 166u, 167u})
    Seed("description_entries_fuzz", "length-" + std::to_string(n),
         U16(2) + U32(2) + "\x02hi" + "C!" + U16(2) + U16(n) + std::string(std::min(n, 170u), 'd'));
  Seed("description_entries_fuzz", "no-header", U16(2) + U32(0) + "\x02hi" + U16(2) + U16(3) + "ab");
  Seed("description_entries_fuzz", "negative", U16(2) + U32(0xFFFFFFF0) + "\x01a" + "C!");
  Seed("description_entries_fuzz", "stub", U16(7) + U32(0) + "\x03" "abc" "C");

  // Last-read clean-up: slots, then a message-area file naming the scratch files.
  {
    std::vector<fixture::AreaSpec> areas = {{"A1", 1}, {"A2", 2}, {"A3\\", 1}, {"NONE", 2}};
    std::string slots = "\x04" + U16(3) + U16(0) + U16(12) + U16(7);
    Seed("last_read_fuzz", "areas", slots + fixture::BuildMessageAreas(areas));
    Seed("last_read_fuzz", "cut", slots + fixture::BuildMessageAreas(areas).substr(0, 70));
    // Malformed entries: each one field wrong. An entry is fixed (2), items
    // (2), heap length (2), ..., path offset at 12, type at 44, then 8 bytes
    // per item, then the heap.
    auto entry = [](unsigned fixed, unsigned items, unsigned heapLen, unsigned pathOff,
                    unsigned type, const std::string& heap) {
      std::string e(std::max<size_t>(6, fixed + 8 * size_t(items % 4)), '\0');
      e.replace(0, 6, U16(fixed) + U16(items) + U16(heapLen));
      if (e.size() >= 14) e.replace(12, 2, U16(pathOff));
      if (e.size() >= 45) e[44] = char(type);
      return e + heap;
    };
    const std::string heap = std::string("x\0A1\0", 5);
    const std::string head = std::string(4, '\0');
    Seed("last_read_fuzz", "header-only", slots + std::string(3, '\0'));
    Seed("last_read_fuzz", "past-end", slots + head + entry(48, 1, 5, 2, 1, heap) + entry(48, 1, 900, 2, 1, heap));
    Seed("last_read_fuzz", "zero-length", slots + head + entry(0, 0, 0, 0, 0, "") + entry(48, 1, 5, 2, 1, heap));
    Seed("last_read_fuzz", "fixed-below-45", slots + head + entry(20, 3, 5, 2, 1, heap));
    Seed("last_read_fuzz", "offset-at-heap-end", slots + head + entry(48, 1, 5, 5, 1, heap));
    Seed("last_read_fuzz", "no-nul", slots + head + entry(48, 1, 4, 2, 1, "x\0A1"));
    Seed("last_read_fuzz", "empty-path", slots + head + entry(48, 1, 3, 2, 2, std::string("x\0\0", 3)));
    for (unsigned type : {0u, 3u, 255u})
      Seed("last_read_fuzz", "type-" + std::to_string(type), slots + head + entry(48, 1, 5, 2, type, heap));
    Seed("last_read_fuzz", "many-items", slots + head + entry(48, 65533, 5, 2, 1, heap));
  }

  // Record stream: a header of four steering bytes, then records and entries.
  {
    std::string two = Record("FIRST USER", 460) + Record("SECOND USER", 460);
    Seed("user_file_fuzz", "two", std::string("\x00\x02\x00\x00", 4) + two + "C!" + U16(1) + U16(3) + "hi" +
                                      std::string(1, '\0'));
    Seed("user_file_fuzz", "wide", std::string("\x03\x01\x00\x05", 4) + Record("WIDE", 520));
    // Record lengths 0 and 22, a partial trailing record, odd statuses.
    for (int rl : {0, 22}) {
      std::string r = Record("BAD LENGTH", 460);
      r[161] = char(rl);
      Seed("user_file_fuzz", "reclen-" + std::to_string(rl), std::string("\x00\x01\x00\x00", 4) + r + r);
    }
    Seed("user_file_fuzz", "torn", std::string("\x00\x02\x00\x00", 4) + two + Record("TORN", 460).substr(0, 100));
    std::string odd;
    for (int st : {-1, 3, 5}) {
      std::string r = Record("STATUS", 460);
      r.replace(164, 2, U16(uint16_t(st)));
      odd += r;
    }
    Seed("user_file_fuzz", "statuses", std::string("\x00\x03\x00\x00", 4) + odd);
  }

  // Sorts: mode, primary, secondary, directions, then record images.
  for (int mode = 0; mode < 2; ++mode) {
    std::string s{char(mode), char(2), char(1), char(mode ? 2 : 1)};
    for (const char* name : {"b", "Zed Alpha", "amy Zed", "Bob Young", "bob young", "", "Al  "})
      s += Record(name, 460).substr(0, 120);
    Seed("sort_fuzz", mode ? "build" : "quicksort", s);
  }
  {
    // Names blank, starting with blanks, filling all 36 characters; Priv and
    // CallTot 65535; download counts negative and huge; day 0 and month 13.
    std::string s{char(1), char(3), char(12), char(0)};
    for (const std::string& name : {std::string(36, ' '), std::string("   Lead Blank"), std::string(36, 'W')}) {
      std::string r = Record(name, 460);
      r.replace(0, 36, name);
      s += r;
    }
    UserRecord u = fixture::MakeUser("Big Numbers");
    u.SetPriv(65535);
    u.SetCallTot(65535);
    u.SetLCall(0x3001u | (13u << 5));
    s += std::string(reinterpret_cast<const char*>(u.bytes.data()), UserRecord::kSize);
    Seed("sort_fuzz", "odd-records", s);
  }

  // Unknown dates: day 0, month 0 and 13.
  for (uint32_t date : {0x3081u, 0x3000u | (1u << 5), 0x3001u | (13u << 5)})
    Seed("conversions_fuzz", "date-" + std::to_string(date), std::string("\x01", 1) + U32(date) + "000000000000");
  Seed("conversions_fuzz", "stamp", std::string("\x00", 1) + U32(0x6000B4CF) + "150624120000" + "\x08\x0e" "255");
  Seed("conversions_fuzz", "nodate", std::string("\x02", 1) + U32(0x00000000) + "000000999999" + "\x22\x00" "zz");
  Seed("log_line_fuzz", "line", std::string(12, '\x01') + "!" + "SMITH JOHN  Deleted flag set.\r\n");

  // Structure-aware beds: the shape bytes switch the files on; the rest can
  // be anything, as every read past the end gives zeros.
  Seed("restore_move_fuzz", "tagged", std::string("\xA5\x03\x06", 3) + std::string(64, '\x01'));
  Seed("restore_move_fuzz", "narrower", std::string("\x31\x02\x04", 3) + std::string(64, '\x03'));
  Seed("purge_fuzz", "all-files", std::string("\xFD\x1A\x06", 3) + std::string(200, '\x81'));
  Seed("purge_fuzz", "descriptions", std::string("\x25\x02\x08", 3) + std::string(300, '\x02'));
  Seed("purge_fuzz", "narrow-prg", std::string("\x23\x00\x05", 3) + std::string(150, '\xC1'));
  return 0;
}
