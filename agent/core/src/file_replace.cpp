// The agent's own files are replaced owner-only through the suite's one helper.
#include "qgn/file_replace.h"

#include <sys/stat.h>

#include <string_view>

#include "qfn/file_replace.h"

int Novem_ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return qfn::ReplaceFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      S_IRUSR | S_IWUSR);
}
