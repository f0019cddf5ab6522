#include "maintenance/log.h"

#include <cstring>
#include <utility>

#include "platform/errors.h"

namespace tav::maint {
namespace {

// Gathered lines are written once they reach this size: large writes, and
// still little memory.
constexpr size_t kGatherBytes = 64 * 1024;

char* TwoDigits(char* out, int v) {
  v = v < 0 ? 0 : v % 100;
  *out++ = char('0' + v / 10);
  *out++ = char('0' + v % 10);
  return out;
}

// The part of a line between the tag and the text: " dd Mon hh:mm:ss TAV  ".
constexpr size_t kStampLength = 22;
void FormatStamp(char* out, const LocalTime& at) {
  static constexpr std::string_view kMonths = "   JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t month = at.month >= 1 && at.month <= 12 ? size_t(3 * at.month) : 0;
  *out++ = ' ';
  out = TwoDigits(out, at.day);
  *out++ = ' ';
  for (size_t i = 0; i < 3; ++i) *out++ = kMonths[month + i];
  *out++ = ' ';
  out = TwoDigits(out, at.hour);
  *out++ = ':';
  out = TwoDigits(out, at.minute);
  *out++ = ':';
  out = TwoDigits(out, at.second);
  for (const char c : std::string_view(" TAV  ")) *out++ = c;
}

// tag, stamp and text as FormatLogLine gives them, appended to `line`.
void AppendLine(std::string& line, char tag, const char* stamp, std::string_view text) {
  const size_t at = line.size();
  line.resize(at + 1 + kStampLength + text.size());
  char* out = line.data() + at;
  *out++ = tag;
  std::memcpy(out, stamp, kStampLength);
  out += kStampLength;
  // Control bytes (DEL among them) become blanks, so a name can never move a
  // reader's cursor or end a line; 0x80-0x9F are CP437 letters and stay.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    *out++ = u < 32 || u == 0x7F ? ' ' : c;
  }
}

}  // namespace

std::string FormatLogLine(char tag, std::string_view text, const LocalTime& at) {
  if (text.empty()) return {};
  char stamp[kStampLength];
  FormatStamp(stamp, at);
  std::string line;
  AppendLine(line, tag, stamp, text);
  return line;
}

std::string LogFileName(std::string_view storedField) {
  std::string_view name = storedField.substr(0, storedField.find('\0'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

MaintenanceLog::MaintenanceLog(std::string path, Clock& clock)
    : path_(std::move(path)), clock_(clock) {}

void MaintenanceLog::Open() {
  if (file_) return;
  try {
    file_.emplace(path_, fs::Mode::kAppend);
  } catch (const Failure&) {
    throw LogFailure{path_};
  }
}

void MaintenanceLog::WriteLine(char tag, std::string_view text) {
  if (!enabled()) return;
  Open();
  if (!text.empty()) AppendLine(pending_, tag, Stamp(), text);
  pending_ += "\r\n";
  if (pending_.size() >= kGatherBytes) Flush();
}

const char* MaintenanceLog::Stamp() {
  // The clock's local time costs a time zone conversion; within one
  // millisecond it cannot have moved on by more than that millisecond.
  const int64_t ms = clock_.MonotonicMs();
  if (!stampValid_ || ms != stampMs_) {
    FormatStamp(stamp_, clock_.Now());
    stampMs_ = ms;
    stampValid_ = true;
  }
  return stamp_;
}

void MaintenanceLog::Flush() {
  if (pending_.empty() || !file_) return;
  // The buffer holds whole lines only, and goes in one write.
  std::string lines = std::move(pending_);
  pending_.clear();
  try {
    file_->Append(lines.data(), lines.size());
  } catch (const Failure&) {
    throw LogFailure{path_};
  }
}

void MaintenanceLog::Sync() {
  Flush();
  if (!file_) return;
  try {
    file_->Sync();
  } catch (const Failure&) {
    throw LogFailure{path_};
  }
}

int64_t MaintenanceLog::End() {
  if (!enabled()) return 0;
  Open();
  Flush();
  try {
    return file_->Length();
  } catch (const Failure&) {
    throw LogFailure{path_};
  }
}

}  // namespace tav::maint
