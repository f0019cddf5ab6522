#pragma once
// Deleting purged users' message-tag files: tag directory + the slot as 8
// upper-case hexadecimal digits + ".DAT", matched case-insensitively.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tav::maint {

// "0000001A.DAT" for slot 26.
std::string TagFileName(uint16_t slot);

// Lists the tag directory once and deletes the tag file of every slot that
// is present. Returns the number of files deleted. A missing directory
// deletes nothing.
uint32_t DeleteTagFiles(std::string_view tagDirectoryHost, const std::vector<uint16_t>& slots);

}  // namespace tav::maint
