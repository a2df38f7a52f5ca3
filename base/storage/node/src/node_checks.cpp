// Node identity: whether this node's location brokers answer, and the host name the RPC
// layer gives this machine.
#include <unistd.h>

#include <cstring>

#include "qbscore/qbstr.h"
#include "qbsmem/qbsdc.h"
#include "qfn/pfm1.h"
#include "qrp/lb.h"

namespace {

constexpr status__t kBrokerNotFound = 0x1C020003;
constexpr uint32_t kMostFamilies = 128;
constexpr uint32_t kNetAddressRoom = 102;
constexpr uint32_t kSocketAddressRoom = 104;
constexpr uint32_t kNameRoom = 100;
constexpr size_t kHostNameRoom = 256;

// A not-found status counts as an answer, because a broker had to be reached to say that it has no
// such entry. Only other failures mean that no broker is there.
bool BrokerAnswered(status__t status) { return status == 0 || status == kBrokerNotFound; }

// The count goes into the call as the room in numbers and comes back as how many families were
// found.
struct Families {
  uint32_t count = kMostFamilies;
  uint16_t numbers[kMostFamilies] = {};
};

bool ValidFamilies(Families* families) {
  status__t status = 0;
  socket__valid_families(&families->count, families->numbers, &status);
  // The loops below index numbers up to count, so a larger count must not get past this point.
  if (families->count > kMostFamilies) families->count = kMostFamilies;
  return status == 0;
}

// This machine's socket address in the family, or false.
bool MyAddress(uint16_t family, uint8_t* address, uint32_t* length) {
  uint8_t netaddr[kNetAddressRoom];
  uint32_t netaddrLength = sizeof netaddr;
  status__t status = 0;
  socket__inq_my_netaddr(family, netaddr, &netaddrLength, &status);
  if (status != 0) return false;
  // The socket address takes its family from the network address it is built from.
  std::memset(address, 0, kSocketAddressRoom);
  std::memcpy(address, netaddr,
              netaddrLength < kSocketAddressRoom ? netaddrLength : kSocketAddressRoom);
  *length = kSocketAddressRoom;
  socket__set_netaddr(address, length, netaddr, netaddrLength, &status);
  return status == 0;
}

// Copies the name when it leaves room for its NUL.
int32_t CopyName(const char* name, size_t length, char* buffer, uint32_t bufferLength,
                 uint32_t* nameLength) {
  static RAS1_EPB block = RAS1_EPB_INIT("QBSMEM");
  // Equality is refused too, since the NUL needs a byte: a name of 8 characters needs a buffer of
  // 9. On refusal neither buffer nor nameLength is touched.
  if (length >= bufferLength || !buffer) {
    qbstrerr(&block, __LINE__, "Node name buffer too small; needed = %d, buffer size left = %d",
             static_cast<int>(length), static_cast<int>(bufferLength));
    return QBSDC_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
  if (nameLength) *nameLength = static_cast<uint32_t>(length);
  return QBSDC_DONE;
}

}  // namespace

// Asks the broker at this machine's own address, one family after another, and stops at the first
// answer. The try block sits inside the loop so that a fault in one family does not keep the
// others from being tried.
extern "C" int32_t QBSDC_CheckLocal(void) {
  Families families;
  if (!ValidFamilies(&families)) return QBSDC_NO_BROKER;
  for (uint32_t i = 0; i < families.count; ++i) {
    try {
      uint8_t address[kSocketAddressRoom];
      uint32_t length = 0;
      if (!MyAddress(families.numbers[i], address, &length)) continue;
      uint32_t handle = 0, count = 0;
      lb__entry_t entry;
      status__t status = 0;
      // The lookup is made for its status alone; the one entry it may return is dropped.
      lb__lookup_object_local(&uuid__nil, address, length, &handle, 1, &count, &entry, &status);
      if (BrokerAnswered(status)) return QBSDC_DONE;
    } catch (const PFM1_Fault&) {
      // this family's attempt failed; the next one may work
    }
  }
  return QBSDC_NO_BROKER;
}

// The global lookup takes no address, so a single call replaces the loop over families.
extern "C" int32_t QBSDC_CheckGlobal(void) {
  uint32_t handle = 0, count = 0;
  lb__entry_t entry;
  status__t status = 0;
  lb__lookup_object(&uuid__nil, &handle, 1, &count, &entry, &status);
  return BrokerAnswered(status) ? QBSDC_DONE : QBSDC_NO_BROKER;
}

// Prefers the name the RPC layer gives for one of this machine's addresses and falls back to
// gethostname. A name too long for the buffer does not end the search: later families are tried,
// and in the end the fallback's own result is returned.
extern "C" int32_t QBSDC_GetHostName(char* buffer, uint32_t bufferLength, uint32_t* nameLength) {
  static RAS1_EPB block = RAS1_EPB_INIT("QBSMEM");
  // Cleared first, so that each failing return leaves a length of 0.
  if (nameLength) *nameLength = 0;
  int32_t result = QBSDC_NOT_FOUND;
  Families families;
  if (ValidFamilies(&families)) {
    for (uint32_t i = 0; i < families.count; ++i) {
      uint8_t address[kSocketAddressRoom];
      uint32_t length = 0;
      if (!MyAddress(families.numbers[i], address, &length)) {
        qbstrerr(&block, __LINE__, "Set Netaddr failed");
        result = QBSDC_NOT_FOUND;
        continue;
      }
      // One zeroed byte more than the call is told of, so a name that fills all 100 is still
      // terminated.
      char name[kNameRoom + 1] = {};
      uint32_t nameRoom = kNameRoom;
      uint32_t port = 0;
      status__t status = 0;
      socket__to_name(address, length, name, &nameRoom, &port, &status);
      if (status != 0) {
        qbstrerr(&block, __LINE__, "Socket_To_Name failed");
        result = QBSDC_NOT_FOUND;
        continue;
      }
      if (nameRoom > kNameRoom) nameRoom = kNameRoom;
      // The part up to the first colon is dropped. For "ip:alpha" with length 8 the host starts at
      // index 3 and 8 - 3 = 5 characters remain.
      const char* colon = static_cast<const char*>(std::memchr(name, ':', nameRoom));
      const char* host = colon ? colon + 1 : name;
      const size_t hostLength = nameRoom - (host - name);
      // "#" or "(" marks an address text the resolver could not name: that is no host
      // name, and the system's own name is the better answer.
      if (hostLength > 0 && (host[0] == '#' || host[0] == '(')) {
        result = QBSDC_NOT_FOUND;
        continue;
      }
      result = CopyName(host, strnlen(host, hostLength), buffer, bufferLength, nameLength);
      if (result == QBSDC_DONE) return result;
    }
  }
  // A truncated name may come back without a NUL; the spare zero byte and the bounded strnlen
  // cover that.
  char host[kHostNameRoom + 1] = {};
  if (gethostname(host, kHostNameRoom) != 0) {
    qbstrerr(&block, __LINE__, "Host Name not available");
    return QBSDC_NOT_FOUND;
  }
  return CopyName(host, strnlen(host, kHostNameRoom), buffer, bufferLength, nameLength);
}
