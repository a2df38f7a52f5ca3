// Fuzz entry of a client's byte stream: the bytes are cut into reads at the positions the
// first input byte chooses, split into lines by the line splitter (with a small line limit)
// and each line is read by the reader its beginning selects. Whatever the bytes, no line
// passes the limit, the lines put back together are the stream up to the last line feed,
// and every task output line has its instance entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gnxhost_custom/cpci_messages.h"
#include "qfuzz/silent_trace.h"

namespace {

constexpr size_t kLineLimit = 512;

void Check(bool holds) {
  if (!holds) std::abort();
}

void ReadLine(std::string& line) {
  using gnxhost::cpci::LineKind;
  switch (gnxhost::cpci::KindOf(line)) {
    case LineKind::kRegister: {
      gnxhost::cpci::CPCRegisterXMLHandler registration;
      registration.parse(line);
      for (const auto& group : registration.groups()) Check(!group.name.empty());
      break;
    }
    case LineKind::kUnrecognized:
      break;
    default: {
      gnxhost::cpci::CPCDataResponseXMLHandler response;
      response.parse(line);
      Check(response.outputValues().size() == response.outputInstances().size());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool silenced = (qfuzz::SilenceTrace(), true);
  (void)silenced;
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const char* stream = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  gnxhost::cpci::LineSplitter splitter(kLineLimit);
  std::string joined;
  bool open = true;
  for (size_t at = 0; open && at < length; at += step) {
    size_t piece = std::min(step, length - at);
    open = splitter.feed(stream + at, piece, [&](std::string& line) {
      Check(line.size() <= kLineLimit);
      Check(line.find('\n') == std::string::npos);
      joined += line;
      joined += '\n';
      ReadLine(line);
    });
    Check(splitter.held() <= kLineLimit);
  }
  if (open) {
    size_t last = std::string(stream, length).rfind('\n');
    Check(joined == (last == std::string::npos ? "" : std::string(stream, last + 1)));
  }
  return 0;
}
