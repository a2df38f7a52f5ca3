// The metafile agent utility library's readers of outside input. The first byte picks
// the reader; the rest is its input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_entries.h"
#include "xdpudp/ber.h"
#include "xdpudp/data_field.h"
#include "xdpudp/storage.h"
#include "xdpudp/text_records.h"
#include "xdpudp/time_string.h"

namespace {

void DataFields(std::vector<uint8_t> message) {
  uint8_t* cursor = message.data();
  const uint8_t* end = message.data() + message.size();
  const char types[] = "SCG+DA";
  for (int i = 0; i < 64; ++i) {
    uint8_t* value = nullptr;
    int32_t length = 0;
    char type = types[i % 6];
    if (QAV0_ExtractDataField(&cursor, end, &value, &length, &type) < 0) break;
  }
}

void BerFields(std::vector<uint8_t> data) {
  uint8_t* cursor = data.data();
  const uint8_t* end = data.data() + data.size();
  for (int i = 0; i < 64 && cursor < end; ++i) {
    int32_t number = 0;
    if (QAV0_ExtractBERinteger(&cursor, end, &number)) continue;
    int32_t length = 0;
    uint8_t* value = nullptr;
    uint8_t type = QAV0_ExtractBERfield(&cursor, end, &length, &value);
    if (type == 0) break;
    if (type == 0x06 && value != nullptr) {
      int32_t count = 0;
      uint32_t* ids = QAV0_DecodeOIDfromBER(value, length, &count);
      QAV0_FreeStorage(&ids);
    }
  }
}

void OidBytes(const std::vector<uint8_t>& data) {
  int32_t count = 0;
  uint32_t* ids = QAV0_DecodeOIDfromBER(data.data(), static_cast<int32_t>(data.size()), &count);
  QAV0_FreeStorage(&ids);
}

void OidText(const std::string& text) {
  uint8_t* encoded = nullptr;
  int32_t length = 0;
  if (QAV0_FormatOIDfromString(text.c_str(), &encoded, &length)) QAV0_FreeStorage(&encoded);
}

void ProductSpec(std::vector<uint8_t> data) {
  if (data.empty()) return;
  FILE* stream = fmemopen(data.data(), data.size(), "r");
  if (stream == nullptr) return;
  xdpudp::internal::ReadProductSpecStream(stream, "inst1");
  fclose(stream);
}

void Records(std::vector<uint8_t> data) {
  if (data.size() < 2) return;
  static const int kTypes[] = {0, 2, 4, 10, 12, 18, 20, 6};
  int type = kTypes[data[0] % 8];
  int buffer_size = 1 + data[1] % 100;
  static const char* kEncodings[] = {"UTF-8", "UTF-16LE", "UTF-32BE", "ISO-8859-1"};
  const char* encoding = kEncodings[data[1] % 4];
  data.erase(data.begin(), data.begin() + 2);
  if (data.empty()) return;
  FILE* stream = fmemopen(data.data(), data.size(), "rb");
  if (stream == nullptr) return;
  std::vector<char> buffer(static_cast<size_t>(buffer_size));
  int length = 0;
  for (int i = 0; i < 256; ++i)
    if (QAV0_Fgets(buffer.data(), buffer_size, stream, &length, encoding, type, 1, &stream) ==
        nullptr)
      break;
  fclose(stream);
}

void TimeText(const std::string& text) {
  char* stamp = QAV0_StringToQuendalTime(text.c_str());
  QAV0_FreeStorage(&stamp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  std::vector<uint8_t> input(data + 1, data + size);
  std::string text(input.begin(), input.end());
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  switch (data[0] % 7) {
    case 0:
      DataFields(input);
      break;
    case 1:
      BerFields(input);
      break;
    case 2:
      OidBytes(input);
      break;
    case 3:
      OidText(text);
      break;
    case 4:
      ProductSpec(input);
      break;
    case 5:
      Records(input);
      break;
    case 6:
      TimeText(text);
      break;
  }
  return 0;
}
