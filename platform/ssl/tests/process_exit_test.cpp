// The module at the process's end: a thread that used the library and ends while the
// process is already exiting (a detached transport thread whose peer goes away then)
// still frees the library's state of that thread.
//
// Every allocation of the library on that thread is counted through the library's
// memory hooks; the count is read once the thread has ended, in an exit handler that
// runs after every handler the library could have registered.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "qtr/qtrb_secure.h"

namespace {

thread_local bool counted_thread = false;
std::mutex counted_lock;
std::set<void*>* counted = nullptr;  // what the late thread holds; made before the hooks are set

// The child's exit status: only kFreed passes.
enum Outcome {
  kFreed = 0,
  kStateKept = 3,  // the late thread's library state outlived it
  kNoHooks = 4,
  kNoModule = 5,
  kNoEntry = 6,
  kEntryRefused = 7,
  kNothingToCheck = 8,  // the thread made no state of its own
};

void* CountedMalloc(size_t size, const char*, int) {
  void* block = std::malloc(size);
  if (counted_thread && block != nullptr) {
    std::lock_guard<std::mutex> hold(counted_lock);
    counted->insert(block);
  }
  return block;
}

void* CountedRealloc(void* block, size_t size, const char*, int) {
  if (block != nullptr) {
    std::lock_guard<std::mutex> hold(counted_lock);
    counted->erase(block);
  }
  void* moved = std::realloc(block, size);
  if (moved != nullptr && counted_thread) {
    std::lock_guard<std::mutex> hold(counted_lock);
    counted->insert(moved);
  }
  return moved;
}

void CountedFree(void* block, const char*, int) {
  if (block != nullptr) {
    std::lock_guard<std::mutex> hold(counted_lock);
    counted->erase(block);
  }
  std::free(block);
}

std::thread* late = nullptr;
std::atomic<bool> armed{false};
std::atomic<bool> release{false};

// Registered before the library starts: runs after its own exit handlers.
void EndLateThread() {
  release = true;
  late->join();
  std::lock_guard<std::mutex> hold(counted_lock);
  _exit(counted->empty() ? kFreed : kStateKept);
}

void LoadModuleThenExitWithALateThread() {
  counted = new std::set<void*>();
  if (CRYPTO_set_mem_functions(CountedMalloc, CountedRealloc, CountedFree) != 1) _exit(kNoHooks);
  std::atexit(EndLateThread);
  void* module = dlopen(QTRBE_MODULE, RTLD_NOW);
  if (module == nullptr) _exit(kNoModule);
  auto entry = reinterpret_cast<QTRB_secure_methods_t>(dlsym(module, "secure_methods"));
  if (entry == nullptr) _exit(kNoEntry);
  QTRB_svt_t plain{};
  QTRB_secure_host_t host{};
  host.size = sizeof host;
  host.base_vector = &plain;
  QTRB_svt_t table{};
  if (entry(&host, &table) != 0) _exit(kEntryRefused);
  late = new std::thread([] {
    counted_thread = true;
    ERR_clear_error();  // as every operation of a session does: the thread's error state
    ERR_raise_data(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR, "late");
    armed = true;
    while (!release) usleep(1000);
  });
  while (!armed) usleep(1000);
  {
    std::lock_guard<std::mutex> hold(counted_lock);
    if (counted->empty()) _exit(kNothingToCheck);
  }
  exit(0);
}

TEST(SslModuleAtProcessExit, AThreadEndingAfterExitBeganFreesItsLibraryState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadModuleThenExitWithALateThread(), testing::ExitedWithCode(kFreed), "");
}

}  // namespace
