#include "packed_records.h"

#include <cstdint>
#include <cstring>

#include "qfn/safety.h"
#include "xdpudp/encodings.h"

namespace qavengine {

std::string_view WithoutLineEnd(const char* record) {
  std::string_view text(record);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void DescramblePackedRecord(char* record, int sequence) {
  size_t length = WithoutLineEnd(record).size();
  char end = record[length];
  record[length] = '\0';
  // The product wraps like the 32-bit seed it is.
  auto seed = static_cast<int32_t>(static_cast<uint32_t>(length) * static_cast<uint32_t>(sequence));
  QAV0_DecipherMetaRecord(record, seed);
  record[length] = end;
}

void TraceRecord(RAS1_EPB* block, int sequence, const char* record) {
  if ((qfn::RAS1_Level(block) & RAS1_DETAIL) == 0) return;
  std::string shown = qfn::MaskSecretEntries(WithoutLineEnd(record), qfn::MaskSecret("-"));
  RAS1_Printf(block, __LINE__, "Record %02.2d ->%s\n", sequence, shown.c_str());
}

}  // namespace qavengine
