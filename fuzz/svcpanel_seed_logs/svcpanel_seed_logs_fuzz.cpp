// Fuzz entry of the seed logs and seed file names: the input is a tool log judged as this
// machine's server judges it and as a server on another machine's run does (with exit
// code 0, where the log decides); its lines are also seed file names through the rules of
// every mode, with and without a product filter.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "svcseed/seed_files.h"
#include "svcseed/seed_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* log = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (log == nullptr) return 0;
  const svcseed::SeedResult local = svcseed::JudgeLocalLog(log, 0);
  if (local.code < 1 || local.code > 4) __builtin_trap();
  std::rewind(log);
  (void)svcseed::JudgeRemoteLog(log, 0);
  std::fclose(log);

  std::vector<std::string> names;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at <= text.size() && names.size() < 256;) {
    const size_t end = text.find('\n', at);
    names.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (unsigned mode : {1u, 2u, 3u, 10u, 20u, 30u, 7u}) {
    svcseed::SeedFileRules rules;
    rules.mode = mode;
    if (mode == 3) rules.products = {"qaa", names.empty() ? "" : names.front()};
    std::vector<std::string> kept;
    bool skip = false;
    svcseed::SelectSqlFiles(names, rules, &kept, &skip);
    if (kept.size() > names.size()) __builtin_trap();
  }
  return 0;
}
