// Fuzz entry of cache files: the first input byte picks the group, the rest is the file,
// cut into rows as trackfeed does. Whatever the bytes, every row has the group's number of
// values, none longer than its field, and there are no more rows than lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "trackfeed/vlx_client.h"

namespace {
void Check(bool holds) {
  if (!holds) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size == 0) return 0;
  const int code = 1 + data[0] % 3;
  const std::vector<int>& widths = vlx_client::FieldWidths(code);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (text.empty()) return 0;
  std::FILE* file = fmemopen(text.data(), text.size(), "rb");
  if (!file) return 0;
  size_t rows = 0;
  bool read_error = false;
  int rc = vlx_client::RowsFromCache(
      file, widths, code,
      [&](const std::vector<std::string>& values) {
        ++rows;
        size_t expected = widths.size() + (code == vlx_client::kPacketReferences ? 1 : 0);
        Check(values.size() == expected);
        for (size_t i = 0; i < widths.size(); ++i)
          Check(values[i].size() <= static_cast<size_t>(widths[i]));
        return rows % 7 != 0;  // now and then a row the library refuses
      },
      &read_error);
  std::fclose(file);
  Check(rows <= lines);
  Check(rc == 0 || rows >= 7);
  return 0;
}
