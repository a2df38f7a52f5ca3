#include "packed_records.h"

#include "qfn/safety.h"
#include "xdpudp/scrambled_records.h"

namespace qavengine {

std::string_view WithoutLineEnd(const char* record) {
  std::string_view text(record);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void DescramblePackedRecord(char* record, int sequence) {
  xdpudp::RestoreMetafileRecord(record, sequence);
}

void TraceRecord(RAS1_EPB* block, int sequence, const char* record) {
  if ((qfn::RAS1_Level(block) & RAS1_DETAIL) == 0) return;
  std::string shown = qfn::MaskSecretEntries(WithoutLineEnd(record), qfn::MaskSecret("-"));
  RAS1_Printf(block, __LINE__, "Record %02.2d ->%s\n", sequence, shown.c_str());
}

}  // namespace qavengine
