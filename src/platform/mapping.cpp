#include "platform/mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <utility>

namespace tav::fs {

size_t PageSize() {
  static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  return page;
}

std::optional<Mapping> Mapping::Map(const File& file, int64_t offset, size_t length,
                                    bool writable) {
  if (offset < 0 || length == 0 || !file.IsOpen()) return std::nullopt;
  const int64_t page = int64_t(PageSize());
  const int64_t start = offset / page * page;  // mappings begin on a page
  const size_t mapped = size_t(offset - start) + length;
  void* base = ::mmap(nullptr, mapped, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                      MAP_SHARED, file.NativeHandle(), off_t(start));
  if (base == MAP_FAILED) return std::nullopt;
  return Mapping(base, mapped, static_cast<uint8_t*>(base) + (offset - start), length);
}

void Mapping::PrepareForStores(size_t offset, size_t length) const {
  if (!data_ || length == 0 || offset >= size_) return;
  const uintptr_t page = uintptr_t(PageSize());
  const uintptr_t first = uintptr_t(data_ + offset) / page * page;
  const uintptr_t end = uintptr_t(data_ + std::min(size_, offset + length));
#ifdef MADV_POPULATE_WRITE
  ::madvise(reinterpret_cast<void*>(first), size_t(end - first), MADV_POPULATE_WRITE);
#endif
}

Mapping::Mapping(Mapping&& o) noexcept
    : base_(std::exchange(o.base_, nullptr)),
      mapped_(std::exchange(o.mapped_, 0)),
      data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)) {}

Mapping& Mapping::operator=(Mapping&& o) noexcept {
  if (this != &o) {
    if (base_) ::munmap(base_, mapped_);
    base_ = std::exchange(o.base_, nullptr);
    mapped_ = std::exchange(o.mapped_, 0);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

Mapping::~Mapping() {
  if (base_) ::munmap(base_, mapped_);
}

namespace {

// One pointer for the whole process, cleared after each run, so runs must not nest or overlap
// between threads.
sigjmp_buf* faultJump = nullptr;

extern "C" void OnMappedFault(int) { siglongjmp(*faultJump, 1); }

}  // namespace

// A fault jumps straight out of body, so body must not hold objects whose destructors matter.
bool RunMappedAccess(void (*body)(void*), void* context) {
  struct sigaction handler {}, saved {};
  handler.sa_handler = OnMappedFault;
  sigemptyset(&handler.sa_mask);
  sigset_t bus, savedMask;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  sigjmp_buf jump;
  volatile bool finished = false;
  ::sigaction(SIGBUS, &handler, &saved);
  // A fault's SIGBUS while blocked would end the process whatever the handler.
  ::sigprocmask(SIG_UNBLOCK, &bus, &savedMask);
  faultJump = &jump;
  // Returns 0 at first; a fault returns here with 1, skipping body and leaving finished false.
  if (sigsetjmp(jump, 1) == 0) {
    body(context);
    finished = true;
  }
  faultJump = nullptr;
  ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  ::sigaction(SIGBUS, &saved, nullptr);
  return finished;
}

}  // namespace tav::fs
