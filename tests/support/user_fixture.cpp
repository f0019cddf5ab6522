/*
 * Builds user records with plain defaults and moves them to and from disk as raw bytes. MakeUser
 * gives a record that callers then adjust, WriteUserFile lays records out at a chosen stride, and
 * ReadUserFile takes the images back. All writing, including that of AppendDescriptionEntry, goes
 * through WriteBytes, which replaces the whole file.
 */
#include "support/user_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "userfile/conversions.h"

namespace tav::fixture {

UserRecord MakeUser(std::string_view name, int recordLength) {
  UserRecord r;
  r.SetName(name);
  // The length is stored in units of 20, so it should be a multiple of 20 and at most 5100 to fit
  // the byte.
  r.SetRecLen20(uint8_t(recordLength / 20));
  r.SetHelpLvl(6);
  r.SetBits(0x02);
  r.SetBits2(0x80);
  r.SetScrW(80);
  r.SetScrL(25);
  r.SetFilTran(255);
  const uint32_t stamp = LocalTimeToStamp({2024, 1, 15, 12, 0, 0});
  r.SetFCall(stamp);
  r.SetLCall(stamp);
  r.SetLPWChg(stamp);
  return r;
}

void WriteUserFile(const std::string& posixPath, const std::vector<UserRecord>& users,
                   int recordLength, std::string_view trailing, uint8_t padByte) {
  // Checked before the subtraction below, where a negative padding length would become a huge
  // size.
  if (recordLength < UserRecord::kSize) throw std::invalid_argument("record length below 460");
  std::string bytes;
  bytes.reserve(users.size() * size_t(recordLength) + trailing.size());
  for (const UserRecord& u : users) {
    bytes.append(reinterpret_cast<const char*>(u.bytes.data()), u.bytes.size());
    bytes.append(size_t(recordLength - UserRecord::kSize), char(padByte));
  }
  bytes += trailing;
  WriteBytes(posixPath, bytes);
}

std::vector<UserRecord> ReadUserFile(const std::string& posixPath, int recordLength) {
  const std::string bytes = ReadBytes(posixPath);
  std::vector<UserRecord> out;
  // Only whole records count: 1000 bytes at stride 480 give two, and the last 40 bytes are
  // ignored. The stride must be at least 460, since each copy takes that many bytes.
  for (size_t off = 0; off + size_t(recordLength) <= bytes.size(); off += size_t(recordLength)) {
    UserRecord r;
    std::copy_n(bytes.begin() + long(off), UserRecord::kSize, r.bytes.begin());
    out.push_back(r);
  }
  return out;
}

int32_t AppendDescriptionEntry(const std::string& extPath, uint16_t slot, std::string_view text) {
  std::string bytes;
  {
    // A missing file is allowed here, so this does not use ReadBytes, which would throw.
    std::ifstream probe(extPath, std::ios::binary);
    if (probe) bytes.assign(std::istreambuf_iterator<char>(probe), {});
  }
  if (bytes.empty()) bytes = "C!";
  const int32_t at = int32_t(bytes.size());
  // The length includes the NUL and has 16 bits, so text may have at most 65534 bytes.
  const uint16_t n = uint16_t(text.size() + 1);
  // Both numbers go low byte first. In a new file, slot 3 with "Hi" gives 03 00 03 00, H, i, 00 at
  // offset 2, and the next entry starts at 9.
  bytes += char(slot & 0xFF);
  bytes += char(slot >> 8);
  bytes += char(n & 0xFF);
  bytes += char(n >> 8);
  bytes += text;
  bytes += '\0';
  WriteBytes(extPath, bytes);
  return at;
}

std::string ReadBytes(const std::string& posixPath) {
  std::ifstream in(posixPath, std::ios::binary);
  // A file that cannot be opened throws, so a test does not mistake it for an empty one.
  if (!in) throw std::runtime_error("cannot read " + posixPath);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& posixPath, std::string_view bytes) {
  std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + posixPath);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + posixPath);
}

}  // namespace tav::fixture
