#include "startup/description_lines.h"

#include "platform/files.h"

namespace tav {

namespace {
constexpr size_t kWidth = 55;

std::string LeftTrim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b);
}
std::string RightTrim(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}
}  // namespace

std::array<std::string, 3> WrapDescription(const std::vector<std::string>& input) {
  // Index 3 catches what is pushed past the last line; it is dropped.
  std::array<std::string, 4> line;
  const size_t read = input.size() < 3 ? input.size() : 3;
  for (size_t i = 0; i < read; ++i) line[i] = input[i];
  const size_t wrapped = read + 1 < 3 ? read + 1 : 3;
  for (size_t i = 0; i < wrapped; ++i) {
    std::string& cur = line[i];
    if (cur.size() <= kWidth) continue;
    const size_t blank = cur.find_last_of(' ', kWidth - 1);
    if (blank != std::string::npos) {
      // The blank is at position k = blank + 1; this line keeps k characters.
      line[i + 1] = LeftTrim(cur.substr(blank)) + " " + line[i + 1];
      cur = RightTrim(cur.substr(0, blank + 1));
    } else {
      line[i + 1] = cur.substr(kWidth) + line[i + 1];
      cur.resize(kWidth);
    }
  }
  std::array<std::string, 3> out;
  for (size_t i = 0; i < 3; ++i) {
    out[i] = line[i];
    out[i].resize(kWidth, ' ');
  }
  return out;
}

std::vector<std::string> ReadDescriptionSource(std::string_view hostPath) {
  // A run of more blanks than a line holds wraps like any longer run: the
  // line breaks inside it, and the blanks on either side of the break go.
  // So runs are kept to kWidth + 1 blanks. Then each wrap of a line uses at
  // most a line's width plus two such runs (with the blank that joins two
  // lines) of it, and three lines are filled after three wraps: the rest of
  // a longer line can never show.
  constexpr size_t kBlankRun = kWidth + 1;
  constexpr size_t kUsable = 3 * (kWidth + 2 * kBlankRun + 1);
  fs::TextReader reader(hostPath);
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 3 && reader.NextLine(line, kUsable, kBlankRun)) lines.push_back(line);
  return lines;
}

std::string JoinDescription(const std::array<std::string, 3>& lines) {
  return lines[0] + lines[1] + lines[2];
}

}  // namespace tav
