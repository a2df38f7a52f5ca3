// The seed and the marker statements of scrambled metafile records.
#include "xdpudp/scrambled_records.h"

#include <cstring>
#include <string>
#include <string_view>

#include "model_support.h"
#include "xdpudp/encodings.h"

namespace xdpudp {

int32_t MetafileRecordSeed(size_t length, int64_t sequence) {
  uint64_t product = static_cast<uint64_t>(length) * static_cast<uint64_t>(sequence);
  return static_cast<int32_t>(static_cast<uint32_t>(product));
}

char* RestoreMetafileRecord(char* record, int64_t sequence) {
  if (record == nullptr) return nullptr;
  size_t length = strcspn(record, "\r\n");
  char end = record[length];
  record[length] = '\0';  // the line end is no part of the scrambled text
  QAV0_DecipherMetaRecord(record, MetafileRecordSeed(length, sequence));
  record[length] = end;
  return record;
}

bool StartsScrambledRecords(const char* record) {
  if (record == nullptr) return false;
  std::string_view text(record);
  auto token = [&text]() {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return std::string_view();
    size_t end = text.find_first_of(" \t\r\n", begin);
    std::string_view word = text.substr(begin, end - begin);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    return word;
  };
  std::string_view first = token();
  if (EqualNoCase(first, "//QUENDAL")) return true;
  if (!EqualNoCase(first, "//SNMP")) return false;
  for (std::string_view word = token(); !word.empty(); word = token())
    if (EqualNoCase(word, "TEXT")) return false;
  return true;
}

}  // namespace xdpudp
