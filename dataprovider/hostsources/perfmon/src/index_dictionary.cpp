#include "gnxhost_perfmon/index_dictionary.h"

#include <memory>
#include <string_view>

#include "gnxhost_runtime/trace.h"
#include "pdh/pdh.h"
#include "qfn/utf8.h"

namespace gnxhost {

namespace {

// The performance registry of a host is a few hundred KiB; a larger answer is refused.
constexpr uint32_t kMaxCounterNamesBytes = 16 * 1024 * 1024;

}  // namespace

IndexDictionary::IndexDictionary(const char16_t* host) {
  GNX_TRACE_FUNCTION();
  std::u16string machine;
  if (host) machine = u"\\\\" + std::u16string(host);
  const char16_t* machine_name = host ? machine.c_str() : nullptr;
  uint32_t bytes = 0;
  uint32_t status = qpdh::RegQueryCounter009(machine_name, nullptr, &bytes);
  if (status == qpdh::kErrorBadNetPath) {
    GNX_TRACE(trace::kError, "RegConnectRegistry(%s) failed with error %d\n",
              host ? qfn::Utf16ToUtf8(machine).c_str() : "NULL", static_cast<int>(status));
    return;
  }
  if (status != qpdh::kErrorMoreData && status != 0) {
    GNX_TRACE(trace::kError, "RegQueryValueEx() failed with error %d\n", static_cast<int>(status));
    return;
  }
  if (bytes > kMaxCounterNamesBytes) {
    GNX_TRACE(trace::kError, "HeapAlloc() failed with error\n");
    return;
  }
  auto buffer = std::make_unique<char16_t[]>(bytes / sizeof(char16_t) + 1);
  status = qpdh::RegQueryCounter009(machine_name, buffer.get(), &bytes);
  if (status != 0) {
    GNX_TRACE(trace::kError, "RegQueryValueEx() failed with error %d\n", static_cast<int>(status));
    return;
  }
  fill(buffer.get(), bytes / sizeof(char16_t));
}

void IndexDictionary::fill(const char16_t* value, size_t chars) {
  std::u16string_view rest(value, chars);
  std::string pending;
  bool has_pending = false;
  while (!rest.empty()) {
    size_t end = rest.find(u'\0');
    // A value cut without its terminator still ends here.
    std::u16string_view text = rest.substr(0, end);
    if (text.empty()) break;
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    if (!has_pending) {
      pending = qfn::Utf16ToUtf8(text);
      has_pending = true;
      continue;
    }
    std::string name = qfn::Utf16ToUtf8(text);
    auto [it, added] = table_.emplace(std::move(name), pending);
    if (!added) it->second += " " + pending;
    has_pending = false;
  }
}

const char* IndexDictionary::lookupIndexValue(const char* english_name) const {
  if (!english_name) return nullptr;
  auto it = table_.find(english_name);
  return it == table_.end() ? nullptr : it->second.c_str();
}

}  // namespace gnxhost
