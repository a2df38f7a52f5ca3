// Codec of the start details block that the agent's own files share.
#include "qgn/start_details.h"

#include <cstring>

#include "qfn/bytes.h"

namespace {

// Offsets within the block.
constexpr size_t kApplication = 0, kTable = 12, kSampleType = 24, kInterval = 28,
                 kSituationName = 32, kDestination = 76, kProxyId = 204, kAgentId = 208,
                 kInstructionLen = 212, kFilterPlanLen = 214, kLiteralPoolLen = 216;

// Writes the low byte first whatever the host's byte order, and drops bits above size bytes:
// 0x0102 with size 2 becomes 02 01.
void PutLE(std::vector<uint8_t>* out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>* out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// A text field: its bytes, always terminated within the field.
template <size_t N>
void GetText(char (&field)[N], const uint8_t* p) {
  // Copies the full field and then gives up its last byte to the terminator, so a text that fills
  // all N bytes loses its final character.
  memcpy(field, p, N);
  field[N - 1] = '\0';
}

}  // namespace

// Appends to out without clearing it. The order of the calls is the layout: no offset is used
// here, so a field added, moved or resized must be matched in the offset constants that
// DecodeStartDetails reads by.
void EncodeStartDetails(const StartDetails& d, std::vector<uint8_t>* out) {
  PutBytes(out, d.target.applName, sizeof d.target.applName);
  PutBytes(out, d.target.tableName, sizeof d.target.tableName);
  PutLE(out, d.sampleType, 4);
  PutLE(out, d.interval, 4);
  PutBytes(out, d.situationName, sizeof d.situationName);
  // These 8 bytes fill 68 to 75, between the situation name at 32 and the destination at 76. The
  // decoder skips them.
  out->insert(out->end(), 8, 0);  // the request's instruction and threshold pointers
  PutBytes(out, d.destination, sizeof d.destination);
  PutLE(out, d.context.proxyRequestId, 4);
  PutLE(out, d.context.agentRequestId, 4);
  PutLE(out, d.instructionLen, 2);
  PutLE(out, d.filterPlanLen, 2);
  PutLE(out, d.literalPoolLen, 2);
  PutBytes(out, d.data.data(), d.data.size());
}

// No length is checked here: p must point to kBlockSize bytes followed by dataSize more.
void DecodeStartDetails(const uint8_t* p, size_t dataSize, StartDetails* d) {
  // The two target names are copied as raw bytes with no terminator forced, unlike the fields read
  // by GetText.
  memcpy(d->target.applName, p + kApplication, sizeof d->target.applName);
  memcpy(d->target.tableName, p + kTable, sizeof d->target.tableName);
  d->sampleType = qfn::LoadLE32(p + kSampleType);
  d->interval = qfn::LoadLE32(p + kInterval);
  GetText(d->situationName, p + kSituationName);
  GetText(d->destination, p + kDestination);
  d->context.proxyRequestId = qfn::LoadLE32(p + kProxyId);
  d->context.agentRequestId = qfn::LoadLE32(p + kAgentId);
  d->instructionLen = qfn::LoadLE16(p + kInstructionLen);
  d->filterPlanLen = qfn::LoadLE16(p + kFilterPlanLen);
  d->literalPoolLen = qfn::LoadLE16(p + kLiteralPoolLen);
  const uint8_t* data = p + StartDetails::kBlockSize;
  d->data.assign(data, data + dataSize);
}
