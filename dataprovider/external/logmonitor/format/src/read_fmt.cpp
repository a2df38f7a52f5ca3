#include "qlogfmt/read_fmt.h"

#include <cstdio>
#include <memory>

#include "format_parser.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

namespace {
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

int ReadFmt(const char* file_name, UJXConfig* target, FormatSettings* settings) {
  GNX_TRACE_FUNCTION();
  std::unique_ptr<std::FILE, FileCloser> file(file_name ? std::fopen(file_name, "r") : nullptr);
  if (!file) {
    GNX_TRACE(trace::kError, "Can't open format file %s", file_name ? file_name : "NULL");
    return -1;
  }
  FormatParser parser(file_name, target, settings);
  return parser.ParseFile(file.get());
}

}  // namespace gnxhost
