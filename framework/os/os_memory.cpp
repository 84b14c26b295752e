// Zero-filled memory mapped from the system, for tables sized for the most
// they may hold.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "framework/os/os_layer.h"

namespace {

int64_t PageSize() {
  static const int64_t size = sysconf(_SC_PAGESIZE);
  return size;
}

}  // namespace

int16_t OsAllocZeroed(int64_t size, void** block) {
  if (!block) return -1;
  *block = nullptr;
  if (size < 0 || uint64_t(size) > SIZE_MAX) return -1;
  if (size == 0) return 0;
  // Private anonymous pages read as zero until written. Without
  // MAP_NORESERVE the system refuses a block it could never back.
  void* mapped = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return -1;
  *block = mapped;
  return 0;
}

int16_t OsFreeZeroed(void* block, int64_t size) {
  if (!block || size <= 0) return 0;
  return munmap(block, size_t(size)) == 0 ? 0 : -1;
}

int64_t OsResidentBytes(const void* block, int64_t size) {
  if (!block || size <= 0) return 0;
  const int64_t page = PageSize();
  const int64_t pages = (size + page - 1) / page;
  std::vector<unsigned char> in(static_cast<size_t>(pages));
  if (mincore(const_cast<void*>(block), size_t(size), in.data()) != 0) return -1;
  int64_t resident = 0;
  for (unsigned char flag : in) resident += flag & 1;
  return resident * page;
}

void OsReturnFreeMemory() { malloc_trim(0); }
