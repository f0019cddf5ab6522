#include "maintenance/tag_files.h"

#include <cstdio>
#include <unordered_set>

#include "platform/durable.h"

namespace tav::maint {
namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string TagFileName(uint16_t slot) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X.DAT", unsigned(slot));
  return name;
}

uint32_t DeleteTagFiles(std::string_view tagDirectoryHost, const std::vector<uint16_t>& slots) {
  if (slots.empty()) return 0;
  std::unordered_set<std::string> wanted;
  wanted.reserve(slots.size());
  for (const uint16_t slot : slots)
    if (slot != 0) wanted.insert(TagFileName(slot));  // slot 0 is nobody's to give back
  // One listing of the directory, however many slots: looking each name up
  // on its own would list a large directory once per slot.
  std::vector<std::string> doomed;
  for (std::string& name : fs::ListDirectory(tagDirectoryHost))
    if (wanted.count(UpperAscii(name))) doomed.push_back(std::move(name));
  return fs::DeleteFromDirectory(tagDirectoryHost, doomed);
}

}  // namespace tav::maint
