// Process and thread blocks built from static descriptors.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "qfn/bss1.h"

using namespace qfn::detail;

namespace {

size_t BlockSize(const BSS1_Descriptor* descriptor) {
  return descriptor->size ? descriptor->size : sizeof(void*);
}

// Process blocks with a destructor, in the order they were built.
std::mutex& BuiltLock() {
  static std::mutex lock;
  return lock;
}
std::vector<BSS1_Descriptor*>& Built() {
  static auto* built = new std::vector<BSS1_Descriptor*>;  // never freed: used at exit
  return *built;
}

// At process end the destructors run, newest block first. The blocks themselves stay
// allocated: a thread still running at exit may look at one.
void DestroyProcessBlocks() {
  while (true) {
    BSS1_Descriptor* descriptor;
    {
      std::lock_guard<std::mutex> hold(BuiltLock());
      if (Built().empty()) return;
      descriptor = Built().back();
      Built().pop_back();
    }
    descriptor->destructor(descriptor->address);
  }
}

void BuildProcessBlock(void* argument) {
  auto* descriptor = static_cast<BSS1_Descriptor*>(argument);
  void* block = std::calloc(1, BlockSize(descriptor));
  if (!block) return;  // the descriptor stays empty; callers get null
  if (descriptor->constructor) descriptor->constructor(block);
  std::atomic_ref<void*>(descriptor->address).store(block, std::memory_order_release);
  if (descriptor->destructor) {
    std::lock_guard<std::mutex> hold(BuiltLock());
    if (Built().empty()) std::atexit(DestroyProcessBlocks);
    Built().push_back(descriptor);
  }
}

// The calling thread's blocks; destroyed (newest first) when the thread ends.
class ThreadBlocks {
 public:
  ~ThreadBlocks() {
    // A destructor may resolve another block of the thread; take them one at a time.
    while (!blocks_.empty()) {
      Entry entry = blocks_.back();
      blocks_.pop_back();
      if (entry.descriptor->destructor) entry.descriptor->destructor(entry.block);
      std::free(entry.block);
    }
  }
  void* Find(const BSS1_Descriptor* descriptor) const {
    for (const Entry& entry : blocks_)
      if (entry.descriptor == descriptor) return entry.block;
    return nullptr;
  }
  void Add(BSS1_Descriptor* descriptor, void* block) { blocks_.push_back({descriptor, block}); }

 private:
  struct Entry {
    BSS1_Descriptor* descriptor;
    void* block;
  };
  std::vector<Entry> blocks_;
};

thread_local ThreadBlocks thread_blocks;

}  // namespace

extern "C" void* BSS1_ResolveProcess(BSS1_Descriptor* descriptor, const char* file, int line) {
  if (!descriptor) return nullptr;
  if (void* block = std::atomic_ref<void*>(descriptor->address).load(std::memory_order_acquire))
    return block;
  BSS1_InitializeOnce(&descriptor->reserved, BuildProcessBlock, descriptor, file, line);
  return std::atomic_ref<void*>(descriptor->address).load(std::memory_order_acquire);
}

extern "C" void* BSS1_ResolveThread(BSS1_Descriptor* descriptor, const char* file, int line) {
  if (!descriptor) return nullptr;
  if (void* block = thread_blocks.Find(descriptor)) return block;
  void* block = std::calloc(1, BlockSize(descriptor));
  if (!block) return nullptr;
  // Registered before the constructor runs, so that the constructor may resolve it again.
  thread_blocks.Add(descriptor, block);
  if (descriptor->constructor) descriptor->constructor(block);
  return block;
}
