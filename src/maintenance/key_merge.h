#pragma once
// Sorting (first key text, second key text, record number) in bounded
// memory: records are gathered into a buffer of a few megabytes, each full
// buffer is sorted and written as one run to a run file beside the user
// file, and the runs are merged. A sort whose records fit one buffer never
// makes the file.
//
// The order: the first text in its direction, then the second in its own,
// then the record number ascending, so records of equal keys come out in
// file order. Texts are compared byte by byte (they are stored folded: see
// SortKeyTable) and a text that is a prefix of the other comes first.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tav::maint {

// The buffer one run is gathered in (texts, record numbers and the index).
inline constexpr int64_t kKeyMergeBufferBytes = int64_t(3) << 20;
// What the merge reads each run through, all runs together.
inline constexpr int64_t kKeyMergeReadBytes = int64_t(1) << 20;

// A key text's first seven bytes and its length up to 8, as one number
// that orders texts as their bytes do wherever it differs (key texts hold
// no NUL, so a zero byte marks the end of a shorter text); equal numbers
// below 8 in the last byte mean equal texts.
inline uint64_t KeyPrefix(std::string_view text) {
  uint64_t v = 0;
  for (size_t b = 0; b < 7; ++b) v = (v << 8) | (b < text.size() ? uint8_t(text[b]) : 0u);
  return (v << 8) | (text.size() < 8 ? text.size() : 8);
}

struct KeyMergeOptions {
  bool firstDescending = false;
  bool secondDescending = false;
  // The run file's host path (formed beside the user file by the caller);
  // created exclusively, mode 0600, only when a second run is needed, and
  // removed when the merge ends, however it ends.
  std::string runPath;
  int64_t bufferBytes = kKeyMergeBufferBytes;
};

class KeyMerge {
 public:
  explicit KeyMerge(KeyMergeOptions options);
  ~KeyMerge();
  KeyMerge(const KeyMerge&) = delete;
  KeyMerge& operator=(const KeyMerge&) = delete;

  // Texts longer than 255 bytes are cut there (no key field is that long).
  void Add(uint32_t record, std::string_view first, std::string_view second = {});
  using Emit = std::function<void(uint32_t record, std::string_view first, std::string_view second)>;
  // Hands every record added to `emit` in the order; the texts are valid
  // during the call only. Removes the run file.
  void Finish(const Emit& emit);
  // Runs written to the run file so far (0: all in memory).
  size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    int64_t begin, end;
  };
  int Compare(const uint8_t* a, const uint8_t* b) const;
  void SortBuffer();
  void WriteRun();
  void Merge(const Emit& emit);
  void RemoveRunFile();

  // An entry's offset with the number it is sorted by (SortBuffer).
  struct Keyed {
    uint64_t key;
    uint32_t offset;
  };

  KeyMergeOptions o_;
  std::string bytes_;              // entries: record (4 bytes), two lengths, the texts
  std::vector<uint32_t> index_;    // entry offsets in bytes_
  // SortBuffer's two tables, kept from one run to the next: memory made
  // afresh for every run would stay with the process after the sort.
  std::vector<Keyed> keyed_, spare_;
  std::vector<uint8_t> out_;  // WriteRun's buffer, kept from one run to the next
  std::optional<fs::File> file_;
  std::vector<Run> runs_;
  int64_t fileEnd_ = 0;
};

}  // namespace tav::maint
