// The rows of the Internet application's Managed_URL table.
#pragma once

#include <cstdint>
#include <string>

struct AttributeEntry;
struct SourceEntry;
struct URLmanagementBlock;
struct URLrequestEntry;
struct URLownerEntry;

// Stores one response time in the entry's current slot and recomputes its maximum and
// average over the sample set.
void QAVP_CalculateURLresponseTime(URLmanagementBlock* block, int64_t beginSeconds,
                                   int64_t beginNanoseconds, int64_t endSeconds,
                                   int64_t endNanoseconds, URLrequestEntry* entry);

namespace xdpudp {

struct URLstatus {
  std::string text;
  int32_t length;  // the value's length as sent
};
// Sets a counter attribute (4-byte binary value, as the row path sends it).
void SetURLcounter(AttributeEntry* attribute, int64_t value);
// The Status value of an HTTP layer status (0: "OK").
URLstatus URLstatusText(uint32_t status);
// The attribute values of the row of one URL and owner, in the source's attributes.
void FillManagedURLrow(SourceEntry* source, const URLmanagementBlock* block,
                       const URLrequestEntry* entry, const URLownerEntry* owner,
                       int32_t currentResponseTime);

}  // namespace xdpudp
