// Fuzz entry of the client's reply readers: any message read as a status reply, an
// online reply (status and handle), a text reply and a provider-status message. Every
// field read must lie inside the message, and a status text is built only from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dch_replies.h"

namespace {

void CheckInside(const qavfeed::ReplyField& field, const char* start, size_t size) {
  if (field.id < 0) return;
  const char* value = reinterpret_cast<const char*>(field.value);
  if (field.length < 0 || value < start || value + field.length > start + size) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32 * 8192) return 0;
  std::vector<char> message(data, data + size);
  int length = static_cast<int>(size);
  {
    std::vector<char> copy = message;
    qavfeed::ReplyReader reader(copy.data(), length);
    for (qavfeed::ReplyField field = reader.Next(); field.id >= 0; field = reader.Next()) {
      CheckInside(field, copy.data(), copy.size());
      std::string text = qavfeed::FieldText(field, 256);
      if (text.size() > 256) abort();
    }
  }
  {
    std::vector<char> copy = message;
    qavfeed::ReplyReader reader(copy.data(), length);
    int32_t status = 0, handle = 0;
    if (reader.Number32(17, &status)) reader.Number32(128, &handle);
  }
  {
    std::vector<char> copy = message;
    std::string text;
    const char* missing = "";
    int found = 0;
    if (qavfeed::ReadProviderStatus(copy.data(), length, &text, &missing, &found) &&
        text.size() > 20 + 32 + 32 + 256 + 16 + 10)
      abort();
  }
  return 0;
}
