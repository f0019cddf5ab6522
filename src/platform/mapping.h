#pragma once
// Mappings of spans of open files, for passes that touch many scattered
// small pieces of a file (a system call per piece costs far more than the
// piece) or copy a file through in large pieces (the mapping saves a copy).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/files.h"

namespace tav::fs {

// The size of the system's memory pages.
size_t PageSize();

class Mapping {
 public:
  // Maps `length` bytes of `file` from `offset` (any offset; the span must
  // lie inside the file). Writable: a shared mapping whose stores change the
  // file, byte by byte, as the program's own writes would, and nothing
  // else of it. Nullopt when the system cannot map the file (some file
  // systems cannot): callers then read and write as usual.
  static std::optional<Mapping> Map(const File& file, int64_t offset, size_t length,
                                    bool writable);
  Mapping(Mapping&& o) noexcept;
  Mapping& operator=(Mapping&& o) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Asks the system to make the pages of bytes [offset, offset + length)
  // of a writable mapping ready for stores now, in one call, rather than
  // page by page at the first store to each (which costs far more). The
  // pages are only readied, their bytes not changed (the system will write
  // them back as changed). A hint: where it cannot be done, stores fault
  // as usual. Best before anything of the span was touched through this
  // mapping.
  void PrepareForStores(size_t offset, size_t length) const;

 private:
  Mapping(void* base, size_t mapped, uint8_t* data, size_t size)
      : base_(base), mapped_(mapped), data_(data), size_(size) {}
  void* base_ = nullptr;
  size_t mapped_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Runs body(context) so that a fault while it touches a mapping (SIGBUS:
// the file was cut short under it by another program, or a page could not
// be read in) ends the body instead of the process. Returns false when the
// body was ended so. The body is left by a jump: it must hold nothing that
// needs destroying and must not throw. One at a time (one thread).
bool RunMappedAccess(void (*body)(void*), void* context);

}  // namespace tav::fs
