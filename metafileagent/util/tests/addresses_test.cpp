// Address texts, status texts, the address-text ring and the bookkeeping of listen
// servers that needs no socket. Everything that resolves names or opens sockets runs in
// the network namespace tests.
#include "xdpudp/addresses.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "xdpudp/listen_server.h"
#include "xdpudp/local_host.h"

namespace {

// The rows pin the edges between the classes. Starting with a digit is not enough ("3com.net"), a
// trailing dot or a fifth part spoils a dotted text, and "fe80::1" is refused although it is well
// formed, because it is link-local.
TEST(Addresses, AddressStringClasses) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"10.1.2.3", QAV_IPV4_ADDRESS},
      {"10.1.2", QAV_THREE_PARTS},
      {"10.1", QAV_TWO_PARTS},
      {"10.1.2.x", QAV_NOT_ADDRESS},
      {"3com.net", QAV_NOT_ADDRESS},
      {"fe80::1", QAV_NOT_ADDRESS},
      {"2001:db8::1", QAV_IPV6_ADDRESS},
      {"::1", QAV_IPV6_ADDRESS},
      {":", QAV_NOT_ADDRESS},
      {"1.2.3.4.5", QAV_NOT_ADDRESS},
      {"10.", QAV_NOT_ADDRESS},
      {"", QAV_NOT_ADDRESS},
      {nullptr, QAV_NOT_ADDRESS},
      {"12:34", QAV_NOT_ADDRESS},
      {"host", QAV_NOT_ADDRESS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QAV0_IsThisAddressString(c.text), c.expected)
        << (c.text != nullptr ? c.text : "(null)");
}

// The texts are the library's own, not those of strerror: ECONNRESET and ESHUTDOWN read
// differently there. A status without an entry, here 5, gets the general text.
TEST(Addresses, StatusTexts) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {
      {EPIPE, "Broken pipe"},
      {ECONNREFUSED, "Connection refused"},
      {ECONNRESET, "Existing connection was forcibly closed by remote peer"},
      {EADDRINUSE, "Address already in use"},
      {ESHUTDOWN, "Cannot send data after socket shutdown"},
      {5, "No error text available for IOstatus"},
  };
  for (const Case& c : cases) {
    // The call is given no size, so the buffer must hold the longest text: the ECONNRESET one
    // takes 54 characters and a terminator. The fill of 'x' makes the comparison fail if the
    // terminator is not written.
    char text[64];
    memset(text, 'x', sizeof text);
    QAV0_GetCommStatusText(c.status, text);
    EXPECT_STREQ(text, c.text) << c.status;
  }
}

TEST(Addresses, NumericTextsToRecords) {
  sockaddr_storage record{};
  auto* address = reinterpret_cast<sockaddr*>(&record);
  EXPECT_EQ(QAV0_StringToAddress("169.254.7.1", address), nullptr);       // link-local only
  EXPECT_EQ(QAV0_StringToAddress("host.example.com", address), nullptr);  // never looked up
  EXPECT_EQ(QAV0_StringToAddress(nullptr, address), nullptr);
  // On success the result is the caller's own record, so it doubles as a success flag and needs no
  // release.
  ASSERT_EQ(QAV0_StringToAddress("::1", address), address);
  EXPECT_EQ(address->sa_family, AF_INET6);
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(&record)->sin6_addr));
  // The numeric form exists for IPv4 only and is in network byte order, as inet_addr gives it; an
  // IPv6 text yields 0.
  EXPECT_EQ(QAV0_ipAddr("::1", address), 0u);
  EXPECT_EQ(QAV0_ipAddr("10.1.2.3", address), inet_addr("10.1.2.3"));

  // A record of another family is refused; its bytes past 28 are never written.
  struct {
    sockaddr_in6 record;
    uint8_t guard[8];
  } guarded;
  // The fill covers the record too, so the conversion has to set the family itself. The guard lies
  // directly behind the 28 bytes of a sockaddr_in6 and would show a write sized for
  // sockaddr_storage.
  memset(&guarded, 0xAB, sizeof guarded);
  ASSERT_NE(QAV0_StringToAddress("2001:db8::7", reinterpret_cast<sockaddr*>(&guarded.record)),
            nullptr);
  for (uint8_t byte : guarded.guard) EXPECT_EQ(byte, 0xAB);
  char text[64];
  EXPECT_STREQ(
      QAV0_AddressToString(reinterpret_cast<sockaddr*>(&guarded.record), text, sizeof text),
      "2001:db8::7");
  sockaddr_storage odd{};
  odd.ss_family = AF_UNIX;
  EXPECT_EQ(QAV0_AddressToString(reinterpret_cast<sockaddr*>(&odd), text, sizeof text), nullptr);
}

TEST(Addresses, RingOfSixtyFourTexts) {
  std::vector<const char*> texts;
  for (int i = 1; i <= 64; ++i) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x0A000000u + static_cast<uint32_t>(i));
    texts.push_back(QAV0_ntoa(reinterpret_cast<sockaddr*>(&address)));
  }
  EXPECT_STREQ(texts[0], "10.0.0.1");
  sockaddr_in later{};
  later.sin_family = AF_INET;
  later.sin_addr.s_addr = htonl(0x0B000001u);
  const char* sixty_fifth = QAV0_ntoa(reinterpret_cast<sockaddr*>(&later));
  // Holds wherever the ring stood at the start: 64 calls later it is back at the same slot. A
  // caller that keeps a text longer than that must copy it.
  EXPECT_EQ(sixty_fifth, texts[0]);  // the slot of the first call
  EXPECT_STREQ(texts[0], "11.0.0.1");
  for (int i = 2; i <= 64; ++i)
    EXPECT_EQ(std::string(texts[static_cast<size_t>(i - 1)]), "10.0.0." + std::to_string(i));
  EXPECT_EQ(QAV0_ntoa(nullptr), nullptr);
}

TEST(Addresses, HostInfoAndComputerName) {
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  char info[8];
  EXPECT_EQ(QAV0_GetLocalHostInfo(info, sizeof info), 1);
  // A name too long for the buffer is cut to make room for the terminator: 8 bytes hold 7
  // characters.
  EXPECT_EQ(std::string(info), std::string(system.sysname).substr(0, 7));
  char name[17];
  memset(name, 0, 16);
  name[16] = '#';
  EXPECT_EQ(QAV0_GetLocalComputerName(name), 1);
  std::string node = system.nodename;
  // The host name ends at its first dot and has at most 15 characters: "build-server-0012.example"
  // gives "build-server-00". Without a dot, find returns npos and the limit of 15 decides. The '#'
  // behind the 16 bytes shows that nothing is written past them.
  EXPECT_EQ(std::string(name), node.substr(0, std::min<size_t>(node.find('.'), 15)));
  EXPECT_EQ(name[16], '#');
}

// The read set and slot logic of a listen server, on socket numbers alone.
TEST(ListenServer, ReadSetBookkeeping) {
  SocketStatusEntry entry;
  // The fill is not zero, so that a field the clearing skips can be told from one it sets.
  memset(&entry, 0x5A, sizeof entry);
  QAV0_ClearSocketStatus(&entry);
  EXPECT_EQ(entry.socketCapacity, 32);
  EXPECT_EQ(entry.readMask.fd_count, 0u);
  for (int32_t socket : entry.sock) EXPECT_EQ(socket, 0);
  for (uint32_t word : entry.owner)
    EXPECT_EQ(word, 0x5A5A5A5Au);  // the owner's words are left alone

  entry.sock[QAV_SLOT_IPV4_UDP] = 7;
  entry.sock[QAV_SLOT_IPV6_UDP] = 9;
  entry.sock[QAV_SLOT_IPV4_TCP] = 8;
  entry.sock[4] = 40;  // an application socket
  QAV0_SetMaxSocketFD(&entry);
  // One above the highest socket in any slot, application sockets included, as select expects its
  // first argument: 40 + 1.
  EXPECT_EQ(entry.maxFD, 41u);
  QAV0_SetServerSocketMask(&entry);
  EXPECT_EQ(entry.readMask.fd_count, 3u);  // application sockets are the owner's to add
  // Building the mask also sets maxFD again, now from the server sockets alone: 9 + 1. An owner
  // that adds socket 40 to the set afterwards has to raise maxFD with it.
  EXPECT_EQ(entry.maxFD, 10u);
  // Socket 8 is in the set already and 0 stands for an empty slot, so neither call adds an entry.
  QAV0_AddServerSocketMask(8, &entry);
  QAV0_AddServerSocketMask(0, &entry);
  EXPECT_EQ(entry.readMask.fd_count, 3u);

  // select marked both UDP sockets and the TCP one: IPv4 UDP, IPv6 UDP, then none.
  EXPECT_EQ(QAV0_IsServerUDPselected(&entry), 7);
  // Each call takes the socket it reports out of the read set, so repeated calls walk through the
  // ready sockets until 0 comes back. Asking twice about one socket loses the first answer.
  EXPECT_EQ(QAV0_IsServerUDPselected(&entry), 9);
  EXPECT_EQ(QAV0_IsServerUDPselected(&entry), 0);
  EXPECT_EQ(QAV0_IsServerTCPselected(&entry), 8);
  EXPECT_EQ(QAV0_IsServerTCPselected(&entry), 0);

  QAV_SocketSet set{};
  set.fd_array[0] = 0;
  set.fd_array[1] = 40;
  set.fd_array[2] = 41;
  set.fd_count = 3;
  EXPECT_EQ(QAV0_IsApplicationSocketSelected(40, &set), 40);
  EXPECT_EQ(set.fd_count, 1u);  // the 0 and the socket found are gone
  EXPECT_EQ(set.fd_array[0], 41);
  EXPECT_EQ(QAV0_IsApplicationSocketSelected(40, &set), 0);

  QAV0_ClearSocketStatus(&entry);
  // Adds sockets 101 to 613. The set is full with 512 entries, so 613 is not stored, while maxFD
  // becomes 613 + 1.
  for (int socket = 1; socket <= 513; ++socket) QAV0_AddServerSocketMask(socket + 100, &entry);
  EXPECT_EQ(entry.readMask.fd_count, 512u);
  EXPECT_EQ(entry.maxFD, 614u);  // raised by the 513th as well

  QAV0_ClearSocketStatus(nullptr);
  EXPECT_EQ(QAV0_ReadyListenServer(nullptr, 0, QAV_LISTEN_BOTH, 0), 0);
  EXPECT_EQ(QAV0_IsServerUDPselected(nullptr), 0);
  EXPECT_EQ(QAV0_WinSockInitialization(), 1);
}

// The overrides may be set on any thread while others read: a replaced text stays valid.
TEST(LocalHost, OverridesKeepReplacedTexts) {
  QAV0_SetIPv6addressOverride("");
  QAV0_SetMSNhostOverride(nullptr);
  EXPECT_EQ(QAV0_GetMSNhostOverride(), nullptr);
  QAV0_SetIPv6addressOverride("2001:db8::5");
  const char* first = QAV0_GetIPv6addressOverride();
  ASSERT_STREQ(first, "2001:db8::5");
  // Both texts repeat after 50 rounds, and the address keeps the prefix of the one set before the
  // thread starts, so the reader below can check any text it meets without knowing the round.
  std::thread setter([] {
    for (int i = 0; i < 2000; ++i) {
      QAV0_SetIPv6addressOverride(("2001:db8::" + std::to_string(i % 50)).c_str());
      QAV0_SetMSNhostOverride(("node" + std::to_string(i % 50)).c_str());
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const char* text = QAV0_GetIPv6addressOverride();
    ASSERT_EQ(std::string(text).rfind("2001:db8::", 0), 0u);
  }
  setter.join();
  EXPECT_STREQ(first, "2001:db8::5");  // still readable after being replaced
  // The join comes first, so the last round has been stored: 1999 % 50 is 49.
  EXPECT_STREQ(QAV0_GetIPv6addressOverride(), "2001:db8::49");
  EXPECT_STREQ(QAV0_GetMSNhostOverride(), "node49");
  std::string long_text(2000, 'h');
  QAV0_SetMSNhostOverride(long_text.c_str());
  // A longer text is cut, not refused: 1027 of the 2000 characters are kept.
  EXPECT_EQ(strlen(QAV0_GetMSNhostOverride()), 1027u);
}

}  // namespace
