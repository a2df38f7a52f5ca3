/*
 * Keeps one trace file for the process and routes RAS1 output into it. StartTraceFileStore opens
 * the file, keeps the store in g_store and attaches it as the RAS1 writer; from then on lines
 * reach write() through the WriteLine callback. g_storeLock guards g_store, while write() itself
 * takes no lock.
 */
#include "qysware/trace_store.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "qfn/owner_only_file.h"
#include "qfn/ras1.h"

namespace {

std::mutex g_storeLock;
std::unique_ptr<JQTraceFileStore> g_store;

void WriteLine(void* store, const char* line, size_t length) {
  static_cast<JQTraceFileStore*>(store)->write(line, length);
}

}  // namespace

bool JQTraceFileStore::open(const std::string& path) {
  file_ = qfn::OpenOwnerOnly(path.c_str(), "w");
  if (file_ == nullptr) return false;
  // A file that existed keeps its inode and its old mode: traces are for the owner only.
  fchmod(fileno(file_), 0600);
  return true;
}

void JQTraceFileStore::attach() { RAS1_SetWriter(&WriteLine, this); }

void JQTraceFileStore::write(const char* text, size_t length) {
  if (file_ == nullptr) return;
  char buffer[kLineBuffer];
  // Two bytes stay free for the newline and the terminator, so a text of kLineBuffer bytes becomes
  // two lines. The body runs once even for length 0, giving an empty line.
  do {
    size_t piece = std::min(length, kLineBuffer - 2);
    std::memcpy(buffer, text, piece);
    size_t used = piece;
    if (used == 0 || buffer[used - 1] != '\n') buffer[used++] = '\n';
    buffer[used] = '\0';
    std::fputs(buffer, file_);
    text += piece;
    length -= piece;
  } while (length > 0);
  std::fflush(file_);
}

JQTraceFileStore::~JQTraceFileStore() {
  if (file_ != nullptr) std::fclose(file_);
}

JQTraceFileStore* TheTraceFileStore() {
  std::lock_guard<std::mutex> guard(g_storeLock);
  return g_store.get();
}

bool StartTraceFileStore(const std::string& path) {
  RAS1_DECLARE("QYS");
  std::lock_guard<std::mutex> guard(g_storeLock);
  // A second call keeps the first file, whatever its path.
  if (g_store) return true;
  auto store = std::make_unique<JQTraceFileStore>();
  if (!store->open(path)) return false;
  g_store = std::move(store);
  RAS1_TRACE(RAS1_ALL, "\"%s\" opened for tracing", path.c_str());
  g_store->attach();
  return true;
}
