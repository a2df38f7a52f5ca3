// Prints what the socket layer makes of this host's interfaces under the
// current settings: the wait limit, the interfaces each family offers, and
// where a wildcard bind of each family lands. Run by the interface
// selection test inside a network namespace of its own.

#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "qtr/qtrb.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_names.h"

namespace {

void report(QTRB_ipfb_t& family) {
  unsigned char buffers[16][28];
  QTR1_ad_t slots[16];
  for (int i = 0; i < 16; ++i) slots[i] = QTR1_ad_t{28, buffers[i]};
  QTR1_ad_t* cursor = slots;
  QTR1_stc_t status = QTRB_OpenIP(&family, 16, &cursor);
  std::printf("%s open %08X\n", family.label, status);
  for (QTR1_ad_t* slot = slots; slot < cursor; ++slot) {
    char text[64];
    QTRB_AddrToString(slot->bytes, text, sizeof text);
    std::printf("%s offer %s\n", family.label, text);
  }

  unsigned char wildcard[28] = {};
  std::memcpy(wildcard, &family.native_family, 2);
  QTR1_ad_t ad{family.native_length, wildcard};
  QTRB_asd_t* asd = nullptr;
  if (QTRB_NewSocket(&asd, &family, &ad, nullptr, QTRB_DATAGRAM, 0) == 0) {
    wildcard[2] = wildcard[3] = 0;  // the port is the system's choice
    char text[64];
    QTRB_AddrToString(wildcard, text, sizeof text);
    std::printf("%s bind %s\n", family.label, text);
    QTRB_SocketDestroy(asd);
  }
}

}  // namespace

int main() {
  QTRB_anchor_t* anchor = nullptr;
  QTRB_ProcessConstructor(&anchor);
  std::printf("waitlimit %u\n", anchor->wait_limit);
  report(anchor->ipv4);
  report(anchor->ipv6);
  return 0;
}
