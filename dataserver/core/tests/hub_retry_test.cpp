// A refreshing type lookup (`**HUB`) whose first, restarting, call finds no entry asks
// once more from the start (handle 0) and uses what that second answer holds. The broker's
// type lookup is the scripted double of tests/peers/lookup_answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlbcore/location.h"
#include "qtest/trace_capture.h"
#include "scripted_type_lookup.h"

namespace {

using lookup_answers::Answer;
using lookup_answers::Call;

constexpr char kHubType[] = "5e3d780a8a39.02.81.00.e7.48.00.00.00";

uuid__t Decoded(const char* text) {
  uuid__t uuid{};
  status__t status = 0;
  uuid__decode(text, &uuid, &status);
  EXPECT_EQ(status, 0u) << text;
  return uuid;
}

lb__entry_t HubEntry(const char* server, const char* socket, const char* annotation) {
  lb__entry_t entry{};
  EXPECT_EQ(
      JQDSIP_LookupServerUUID(server, static_cast<uint16_t>(std::strlen(server)), &entry.object),
      0);
  entry.type = Decoded(kHubType);
  std::strncpy(entry.annotation, annotation, sizeof entry.annotation - 1);
  uint32_t length = sizeof entry.saddr;
  status__t status = 0;
  socket__from_name(0, socket, static_cast<uint32_t>(std::strlen(socket)), 0, entry.saddr, &length,
                    &status);
  EXPECT_EQ(status, 0u) << socket;
  entry.saddr_len = length;
  return entry;
}

struct Found {
  int32_t status;
  std::string socket, port, server, annotation;
};

Found Lookup(const char* name) {
  char socketText[JQDSIP_SOCKET_TEXT_SIZE] = {};
  char portText[JQDSIP_PORT_TEXT_SIZE] = {};
  char serverName[JQDSIP_SERVER_NAME_SIZE] = {};
  Found found;
  found.status = JQDSIP_LookupServerAddress(name, nullptr, socketText, portText, serverName);
  found.socket = socketText;
  found.port = portText;
  found.server = serverName;
  found.annotation = serverName + std::strlen(serverName) + 1;
  return found;
}

TEST(HubRetry, EmptyRestartIsAskedAgainFromTheStart) {
  qtest::TraceCapture trace("DETAIL");
  lookup_answers::Script({{0, 0, {}}, {0, 7, {HubEntry("SRVR02", "ip:127.0.0.1[4321]", "NODEB")}}});
  const Found found = Lookup("**HUB");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.socket, "ip:#127.0.0.1");
  EXPECT_EQ(found.port, "4321");
  EXPECT_EQ(found.server, "SRVR02");
  EXPECT_EQ(found.annotation, "NODEB");

  const std::vector<Call> calls = lookup_answers::Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].handle, LB_HANDLE_RESTART);
  EXPECT_EQ(calls[1].handle, 0u);
  const uuid__t hub = Decoded(kHubType);
  for (const Call& call : calls) {
    EXPECT_TRUE(uuid__equal(&call.type, &hub));
    EXPECT_EQ(call.maximum, 128u);
  }
  EXPECT_TRUE(trace.Has("Refresh lb__lookup **HUB type 0x00008081 LbHdl -1"));
  EXPECT_TRUE(trace.Has("Refresh lb__lookup **HUB type 0x00008081 LbHdl 0 LbStatus 0x00000000"));
}

// When the retry happens, and that there is never a third call.
TEST(HubRetry, OnlyAnEmptyRefreshIsRetriedAndOnlyOnce) {
  const lb__entry_t entry = HubEntry("SRVR01", "ip:127.0.0.1[5001]", "NODEA");
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    int32_t status;
    size_t calls;
    uint32_t firstHandle;
  };
  const Case cases[] = {
      // A plain type lookup takes the broker's empty answer as it is: an abnormal return
      // whose status 0 converts to 150.
      {"HUB", {{0, 0, {}}, {0, 0, {entry}}}, 150, 1, 0},
      {"*HUB", {{0, 0, {}}, {0, 0, {entry}}}, 150, 1, 0},
      // An entry in the first answer needs no second call.
      {"**HUB", {{0, 3, {entry}}, {0, 0, {}}}, 0, 1, LB_HANDLE_RESTART},
      // The retry starts from the beginning whatever handle the empty answer gave back.
      {"**HUB", {{0, 9, {}}, {0, 0, {entry}}}, 0, 2, LB_HANDLE_RESTART},
      // Two empty answers: the abnormal return, after exactly two calls.
      {"**HUB", {{0, 0, {}}, {0, 0, {}}, {0, 0, {entry}}}, 150, 2, LB_HANDLE_RESTART},
      // "Not registered" at once is final.
      {"**HUB", {{QRP1_STC_NOT_REGISTERED, 0, {}}, {0, 0, {entry}}}, 171, 1, LB_HANDLE_RESTART},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ERROR");
    lookup_answers::Script(c.answers);
    const Found found = Lookup(c.name);
    EXPECT_EQ(found.status, c.status) << c.name;
    const std::vector<Call> calls = lookup_answers::Calls();
    ASSERT_EQ(calls.size(), c.calls) << c.name;
    EXPECT_EQ(calls[0].handle, c.firstHandle) << c.name;
    if (calls.size() == 2) {
      EXPECT_EQ(calls[1].handle, 0u) << c.name;
    }
    EXPECT_EQ(trace.Has("DSR052 - lb__lookup_type abnormal return"), c.status == 150) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(found.port, "5001") << c.name;
    }
  }
}

}  // namespace
