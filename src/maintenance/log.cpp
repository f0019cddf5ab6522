#include "maintenance/log.h"

#include <cstdio>
#include <utility>

#include "platform/errors.h"

namespace tav::maint {
namespace {

// Gathered lines are written once they reach this size: large writes, and
// still little memory.
constexpr size_t kGatherBytes = 64 * 1024;

int TwoDigits(int v) { return v < 0 ? 0 : v % 100; }

}  // namespace

std::string FormatLogLine(char tag, std::string_view text, const LocalTime& at) {
  if (text.empty()) return {};
  static constexpr std::string_view kMonths = "   JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string_view month = at.month >= 1 && at.month <= 12
                                     ? kMonths.substr(size_t(3 * at.month), 3)
                                     : kMonths.substr(0, 3);
  char head[40];
  std::snprintf(head, sizeof head, "%c %02d %.3s %02d:%02d:%02d TAV  ", tag, TwoDigits(at.day),
                month.data(), TwoDigits(at.hour), TwoDigits(at.minute), TwoDigits(at.second));
  std::string line = head;
  line.reserve(line.size() + text.size());
  for (char c : text) line += static_cast<unsigned char>(c) < 32 ? ' ' : c;
  return line;
}

std::string LogFileName(std::string_view storedField) {
  std::string_view name = storedField.substr(0, storedField.find('\0'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

MaintenanceLog::MaintenanceLog(std::string path, Clock& clock)
    : path_(std::move(path)), clock_(clock) {}

void MaintenanceLog::WriteLine(char tag, std::string_view text) {
  if (!enabled()) return;
  if (!file_) {
    try {
      file_.emplace(path_, fs::Mode::kAppend);
    } catch (const Failure&) {
      throw LogFailure{path_};
    }
  }
  pending_ += FormatLogLine(tag, text, clock_.Now());
  pending_ += "\r\n";
  if (pending_.size() >= kGatherBytes) Flush();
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

}  // namespace tav::maint
