// Fuzz entry of the catalog records: a record as the catalog file gives it (decoded, its
// key text, its compact form and back), a key text into a file key under every class,
// and a parameter text through the compiler. Every buffer is exactly as long as the bytes
// given, so a read past one is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qlbcore/catalog_records.h"

using namespace qlbcore::catalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  if (mode == 0) {
    const std::string record(bytes.begin(), bytes.end());
    DecodedRecord decoded;
    if (DecodeCatalogRecord(record, &decoded) == 0) {
      std::string encoded;
      if (EncodeCatalogRecord(decoded, &encoded) != 0) abort();
    }
    std::string key;
    KeyTextOf(record, &key);
    std::vector<uint8_t> buffer(bytes);
    char keyText[64];
    uint16_t keyLength = 0, length = static_cast<uint16_t>(buffer.size());
    uint8_t classNumber = 0;
    if (!buffer.empty() && buffer.size() < 65536 &&
        PrepareRecord(buffer.data(), buffer.size(), keyText, sizeof keyText, &keyLength,
                      &classNumber, &length) == 0) {
      if (length > buffer.size() || keyLength >= sizeof keyText) abort();
      std::vector<uint8_t> compact(buffer.begin(), buffer.begin() + length);
      std::vector<uint8_t> expanded(kExpandedRecordCapacity);
      uint16_t expandedLength = 0;
      ExpandRecord(static_cast<char>(bytes[0]), compact.data(), compact.size(), keyText,
                   expanded.data(), expanded.size(), &expandedLength);
    }
  } else if (mode == 1) {
    std::string text(bytes.begin(), bytes.end());
    for (uint8_t classNumber = 0; classNumber < 14; ++classNumber) {
      uint8_t fileKey[kFileKeyLength];
      DecomposeCacheKey(text.c_str(), classNumber, fileKey);
    }
    // Random compact data expanded under its first byte's letter.
    if (bytes.size() > 1) {
      std::vector<uint8_t> compact(bytes.begin() + 1, bytes.end());
      std::vector<uint8_t> expanded(kExpandedRecordCapacity);
      uint16_t expandedLength = 0;
      if (ExpandRecord(static_cast<char>(bytes[0]), compact.data(), compact.size(), "A.B",
                       expanded.data(), expanded.size(), &expandedLength) == 0 &&
          expandedLength > expanded.size())
        abort();
    }
  } else if (bytes.size() >= 2 && bytes.size() < 65536 + 2) {
    std::vector<uint8_t> text(bytes);
    uint8_t output[kParmDMaximum];
    int16_t compiled = -1;
    if (CompileParmD(text.data(), static_cast<uint16_t>(text.size() - 2), output, &compiled) == 0 &&
        (compiled < 0 || compiled > static_cast<int16_t>(kParmDMaximum)))
      abort();
  }
  return 0;
}
