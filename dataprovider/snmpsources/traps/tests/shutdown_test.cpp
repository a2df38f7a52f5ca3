// The query classes' deletion while a notification is being taken: the receiver thread,
// which may hold any class of the list, is stopped (and its thread joined) before the first
// class goes. Under the address sanitizer a notification that outlived its class shows as a
// use after free.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "gnxhost_snmp_polling/snmp_query_class.h"
#include "gnxhost_snmp_traps/snmp_event_query_class.h"
#include "qtest/free_port.h"

namespace gnxhost {
namespace {

// An SNMPv2c trap of community "public": snmpTrapOID 1.3.6.1.4.1.99.0.17 and bindings.
const uint8_t kTrap[] = {
    0x30, 0x81, 0x87, 0x02, 0x01, 0x01, 0x04, 0x06, 0x70, 0x75, 0x62, 0x6c, 0x69, 0x63, 0xa7, 0x7a,
    0x02, 0x04, 0x18, 0xb4, 0xb4, 0xa2, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x6c, 0x30, 0x0f,
    0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x43, 0x03, 0x1a, 0x70, 0x5e, 0x30,
    0x16, 0x06, 0x0a, 0x2b, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x04, 0x01, 0x00, 0x06, 0x08, 0x2b,
    0x06, 0x01, 0x04, 0x01, 0x63, 0x00, 0x11, 0x30, 0x0f, 0x06, 0x0a, 0x2b, 0x06, 0x01, 0x02, 0x01,
    0x02, 0x02, 0x01, 0x01, 0x03, 0x02, 0x01, 0x03, 0x30, 0x0c, 0x06, 0x07, 0x2b, 0x06, 0x01, 0x04,
    0x01, 0x63, 0x02, 0x46, 0x01, 0x05, 0x30, 0x0f, 0x06, 0x07, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x63,
    0x03, 0x40, 0x04, 0x0a, 0x01, 0x02, 0x03, 0x30, 0x11, 0x06, 0x07, 0x2b, 0x06, 0x01, 0x04, 0x01,
    0x63, 0x04, 0x06, 0x06, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x07};

// Takes its rows slowly: each stays in the receiver thread's hands for a while after it has
// been announced, so that the classes can be deleted meanwhile.
class SlowEventClass : public SNMPEventQueryClass {
 public:
  using SNMPEventQueryClass::SNMPEventQueryClass;
  bool sendEventDataToNovem(ResultInstance*) override {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++rows;  // on a deleted class, a use after free
    return true;
  }
  std::atomic<bool> entered{false};
  std::atomic<int> rows{0};
};

void SendTrap(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(static_cast<ssize_t>(sizeof kTrap),
            sendto(fd, kTrap, sizeof kTrap, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to));
  close(fd);
}

TEST(SnmpTrapShutdown, ClassesGoOnlyOnceTheReceiverHasStopped) {
  ASSERT_EQ(0, snmpTrapReceiverPort()) << "the receiver runs once per process";
  const uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
  ConfigMap::instance().setConfigurationProperty("XDP_SNMPEVENT_PORT",
                                                 std::to_string(port).c_str());
  // The first event class made starts the receiver; it joins the list after the class the
  // notification reaches, so that one is deleted first. A polled group comes before both,
  // as other sources may come before the first snmp_event of a definition.
  auto starter =
      std::make_unique<SNMPEventQueryClass>("KXX", "FIRST", "1.3.6.1.4.1.12345-1", false);
  ASSERT_EQ(0, snmpTrapReceiverStatus());
  ASSERT_EQ(port, snmpTrapReceiverPort());
  auto slow = std::make_unique<SlowEventClass>("KXX", "TRAPS", "*", false);
  SlowEventClass* reached = slow.get();
  adoptGlobalQueryClass(std::make_unique<SNMPQueryClass>("KXX", "POLLED", "x", false));
  adoptGlobalQueryClass(std::move(slow));
  adoptGlobalQueryClass(std::move(starter));

  SendTrap(port);
  for (int i = 0; i < 500 && !reached->entered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(reached->entered) << "the notification reaches no class";

  // The row is still being taken: the receiver finishes it and stops before any class goes.
  deleteGlobalQueryClasses();
  EXPECT_EQ(0, snmpTrapReceiverPort()) << "the receiver is stopped with the classes";
  EXPECT_TRUE(globalQueryClassList().snapshot().empty());
}

}  // namespace
}  // namespace gnxhost
