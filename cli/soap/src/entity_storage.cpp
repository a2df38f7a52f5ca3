// The storage of a request entity: a large one in pages of its own, which go back to the
// system when it is released; the allocator would keep it in the thread arena it came
// from (after a first large release it takes blocks of that size from the arenas, and
// does not give an arena's last free block back).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "qsoap/http_request.h"

namespace {

constexpr size_t kOwnPages = 1 << 20;  // from this size an entity has pages of its own
constexpr size_t kHeader = 16;         // the mapping's size (0: the allocator's), aligned

}  // namespace

char* WSQL_NewEntity(size_t size) {
  const size_t total = size + kHeader;
  size_t mapped = 0;
  void* block = nullptr;
  if (size >= kOwnPages) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped = (total + page - 1) / page * page;
    block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
  } else {
    block = std::malloc(total);
    if (block == nullptr) return nullptr;
  }
  std::memcpy(block, &mapped, sizeof mapped);
  return static_cast<char*>(block) + kHeader;
}

void WSQL_FreeEntity(char* entity) {
  if (entity == nullptr) return;
  char* block = entity - kHeader;
  size_t mapped = 0;
  std::memcpy(&mapped, block, sizeof mapped);
  if (mapped != 0)
    munmap(block, mapped);
  else
    std::free(block);
}
