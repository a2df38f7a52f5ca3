// Fuzz entry of the RPC runtime's UUID names file: the input is the file, loaded into the
// two name tables. Every name found for a UUID leads back to that UUID, and every UUID
// text the file gives that decodes is encoded and decoded again to the same UUID.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "internal.h"
#include "qfuzz/silent_trace.h"
#include "symbol_table.h"

namespace {

const std::string& Path() {
  static const std::string name = [] {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/rpc_uuid_names_fuzz." + std::to_string(getpid());
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size > (1 << 16)) return 0;
  FILE* file = fopen(Path().c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(data, 1, size, file);
  fclose(file);
  qrp::SymTable to_name, from_name;
  uint32_t added = qrp::LoadUuidNames(Path().c_str(), &to_name, &from_name);
  if (added > qrp::kUuidNamesMax || to_name.size != added || from_name.size != added) abort();
  if (qrp::SymLeafDepth(&to_name) < 0 || qrp::SymLeafDepth(&from_name) < 0) abort();

  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  for (int i = 0; i < 4096 && std::getline(lines, line); ++i) {
    std::istringstream words(line);
    std::string text;
    words >> text;
    if (text.size() != 36) continue;
    uuid__t uuid{};
    status__t st = 0;
    uuid__decode(text.c_str(), &uuid, &st);
    if (st != 0) continue;
    // The UUID codec's round trip.
    char encoded[64];
    uuid__encode(&uuid, encoded);
    uuid__t again{};
    uuid__decode(encoded, &again, &st);
    if (st != 0 || memcmp(&uuid, &again, sizeof uuid) != 0) abort();
    // A name the table gives for the UUID names that UUID.
    qrp::SymKey by_uuid{&uuid, sizeof uuid};
    const qrp::SymData* name = QRPM0_SymFetchData(&to_name, &by_uuid);
    if (name == nullptr) continue;
    if (name->length > qrp::kUuidNameLength) abort();
    qrp::SymKey by_name{name->value, name->length};
    const qrp::SymData* back = QRPM0_SymFetchData(&from_name, &by_name);
    if (back == nullptr || back->length != sizeof uuid ||
        memcmp(back->value, &uuid, sizeof uuid) != 0)
      abort();
  }
  qrp::SymClear(&to_name);
  qrp::SymClear(&from_name);
  return 0;
}
