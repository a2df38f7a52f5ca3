// StoredRequest entries and the agent's readers and writers of stub data.
#include "stub_fields.h"

#include <cstring>

#include "qfn/pfm1.h"
#include "qgn/ffdc.h"

namespace qgn_stub {

qrp::StubReader MakeReader(const uint8_t* body, size_t end, size_t start, uint32_t senderDrep,
                           const Novem_RPX_Conversion& conversion) {
  if (start > end) PFM1__Raise(NOVEM_RPX_INVALID_BOUND);
  qrp::StubConversion from = qrp::StubConversionFrom(
      senderDrep, conversion.localDrep, conversion.asciiToEbcdic, conversion.ebcdicToAscii);
  return qrp::StubReader(body + start, end - start, from, NOVEM_RPX_INVALID_BOUND);
}

qrp::StubWriter MakeWriter(uint8_t* body, size_t capacity, size_t start) {
  VEXO_INVARIANT(start <= capacity);
  return qrp::StubWriter(body + start, capacity - start);
}

// ---- StoredRequest entries --------------------------------------------------------------------

void ReadStoredRequest(qrp::StubReader& in, StoredRequest* entry) {
  memset(entry, 0, sizeof *entry);
  in.Align(4);
  entry->proxyRequestId = in.U32();
  entry->agentRequestId = in.U32();
  entry->state = in.I32();
  entry->sampleType = in.I32();
  entry->lastUpdate = in.U32();
  in.CountedString(entry->applName, sizeof entry->applName);
  in.CountedString(entry->tableName, sizeof entry->tableName);
  in.CountedString(entry->situationName, sizeof entry->situationName);
  in.CountedString(entry->lastDate, sizeof entry->lastDate);
  in.CountedString(entry->ruleRoot, sizeof entry->ruleRoot);
  in.CountedString(entry->ruleName, sizeof entry->ruleName);
}

namespace {
// A field's text up to its NUL or its end.
size_t FieldLength(const char* field, size_t size) { return strnlen(field, size); }

void WriteField(qrp::StubWriter& out, const char* field, size_t size) {
  size_t length = FieldLength(field, size);
  if (length > size - 1) PFM1__Raise(NOVEM_RPX_STRING_TOO_LONG);
  out.CountedString(field, size - 1);
}
}  // namespace

void WriteStoredRequest(qrp::StubWriter& out, const StoredRequest& entry) {
  out.Align(4);
  out.U32(entry.proxyRequestId);
  out.U32(entry.agentRequestId);
  out.U32(static_cast<uint32_t>(entry.state));
  out.U32(static_cast<uint32_t>(entry.sampleType));
  out.U32(entry.lastUpdate);
  WriteField(out, entry.applName, sizeof entry.applName);
  WriteField(out, entry.tableName, sizeof entry.tableName);
  WriteField(out, entry.situationName, sizeof entry.situationName);
  WriteField(out, entry.lastDate, sizeof entry.lastDate);
  WriteField(out, entry.ruleRoot, sizeof entry.ruleRoot);
  WriteField(out, entry.ruleName, sizeof entry.ruleName);
}

size_t StoredRequestStrings(const StoredRequest* entries, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const StoredRequest& e = entries[i];
    total +=
        FieldLength(e.applName, sizeof e.applName) + FieldLength(e.tableName, sizeof e.tableName) +
        FieldLength(e.situationName, sizeof e.situationName) +
        FieldLength(e.lastDate, sizeof e.lastDate) + FieldLength(e.ruleRoot, sizeof e.ruleRoot) +
        FieldLength(e.ruleName, sizeof e.ruleName);
  }
  return total;
}

}  // namespace qgn_stub
