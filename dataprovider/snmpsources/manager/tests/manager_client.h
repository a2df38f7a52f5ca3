// What the manager's network tests share: sessions from entries, a GetNext of one
// identifier through the asynchronous sender, and a handler that records every call.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_init.h"
#include "gnxhost_manager/snmp_mgr_send.h"
#include "qtest/child_process.h"

namespace gnxhost::test {

// One handler call in plain values, so it stays valid after the decoded response is gone. When
// response is false the handler got none, and bindings and errorStatus keep their defaults.
struct Answer {
  uint32_t requestId = 0;
  bool response = false;
  std::vector<std::pair<std::string, std::string>> bindings;  // identifier, value text
  int32_t errorStatus = 0;
  std::chrono::steady_clock::time_point when;
};

// Every handler call, kept for the test thread.
struct Recorder {
  std::mutex lock;
  std::vector<Answer> answers;

  // Static, to fit the sender's plain function pointer; the recorder travels as the listener
  // argument and must outlive every request sent with it.
  static int32_t Handle(uint32_t id, snmpVarBinds*, snmpDecodedPdu response, void* listener) {
    auto* self = static_cast<Recorder*>(listener);
    Answer a;
    a.requestId = id;
    a.when = std::chrono::steady_clock::now();
    a.response = response != nullptr;
    if (response) {
      // A failed count leaves 0, so the loop is skipped.
      int32_t count = 0, index = 0;
      snmpGetNumberOfVarBinds(response, &count);
      snmpGetErrorInfo(response, &index, &a.errorStatus);
      for (int32_t i = 0; i < count; ++i) {
        snmpVarBind b{};
        snmpGetVarBind(response, i, &b);
        char* oid = nullptr;
        snmpGetOID(&b, &oid);
        // A binding without a value is recorded as empty text. Both texts are copied into the pair
        // before they are freed.
        char* value = b.value ? snmp_value_to_string(b.value, 1) : nullptr;
        a.bindings.emplace_back(oid ? oid : "", value ? value : "");
        snmpFreeOID(oid);
        snmp_free_text(value);
      }
    }
    // Taken only for the append; decoding works on locals and needs no lock.
    std::lock_guard<std::mutex> guard(self->lock);
    self->answers.push_back(std::move(a));
    return 0;
  }

  // Returns a snapshot, so the test can walk it while further handler calls append.
  std::vector<Answer> Copy() {
    std::lock_guard<std::mutex> guard(lock);
    return answers;
  }
};

inline snmpConfigEntry CommunityEntry(int32_t version, const char* address, uint16_t port,
                                      const char* community) {
  // Zeroed first, so the fields not named here have a defined value.
  snmpConfigEntry e{};
  e.version = version;
  e.v1v2.target = snmp_string_to_address(address);
  e.v1v2.port = port;
  std::strncpy(e.v1v2.community, community, kSnmpCommunityMax);
  return e;
}

// Level 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv; protocols 1 MD5 / DES, 2 SHA.
inline snmpConfigEntry UserEntry(const char* address, uint16_t port, const char* user,
                                 int16_t level, int16_t auth = 0, const char* authPassword = "",
                                 int16_t priv = 0, const char* privPassword = "") {
  // The defaults suit level 0. Level 1 needs auth and its password, level 2 also priv and its
  // password.
  snmpConfigEntry e{};
  e.version = 3;
  e.v3.target = snmp_string_to_address(address);
  e.v3.port = port;
  std::strncpy(e.v3.userName, user, kSnmpUserMax);
  e.v3.securityLevel = level;
  e.v3.authProtocol = auth;
  std::strncpy(e.v3.authPassword, authPassword, kSnmpPasswordMax);
  e.v3.privProtocol = priv;
  std::strncpy(e.v3.privPassword, privPassword, kSnmpPasswordMax);
  return e;
}

// Owns the handle and ends it on leaving the scope. The build's result is not kept, so a null
// handle is the only sign of failure. Pass it by reference: a copy would end the same handle
// twice.
struct Session {
  snmpSession handle = nullptr;
  explicit Session(const snmpConfigEntry& entry) { snmpBuildSession(&entry, &handle, nullptr); }
  ~Session() {
    if (handle) snmpTerminateSession(handle);
  }
};

// Queues a GetNext of the identifier; the request id, or 0 when it could not be sent.
inline uint32_t SendGetNext(Session& session, const char* oid, Recorder* recorder) {
  snmpVarBinds* list = nullptr;
  if (snmpCreateVarBinds(&list, 1, oid, nullptr) != 0) return 0;
  snmpEncodedPdu* pdu = nullptr;
  if (snmpBuildPDU(&pdu, session.handle, SNMP_PDU_GETNEXT, list, 0, 0, nullptr) != 0) {
    // Without a PDU nothing else holds the list, so it is freed here. Once the send has been
    // called, neither is freed by hand any more.
    snmpFreeVarBinds(list);
    return 0;
  }
  // Read before sending, because the PDU is handed over with the request and may not be touched
  // afterwards.
  const uint32_t id = pdu->requestId;
  if (snmpSendRequest(session.handle, pdu, list, Recorder::Handle, recorder) != 0) {
    snmpAsyncRemoveRequest(id);
    return 0;
  }
  return id;
}

inline std::string SourceDir() {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return source ? source : ".";
}

// The scripted agent double of tests/peers/snmp_agent on a free loopback port.
class AgentDouble {
 public:
  // The port is taken from the child's ready line: "ready 40123" gives 40123. If another text
  // comes back, port() stays 0, which callers can test.
  explicit AgentDouble(const std::vector<std::string>& options) : child_(Arguments(options)) {
    const std::string ready = child_.WaitFor("ready ", 60);
    if (ready.rfind("ready ", 0) == 0) port_ = static_cast<uint16_t>(std::stoi(ready.substr(6)));
  }
  uint16_t port() const { return port_; }
  // The "request" lines seen so far (waits up to the seconds for at least n of them).
  std::vector<std::string> Requests(size_t n, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Lines add up over calls: after two are seen, asking for 3 waits for just one more. Other
    // output is read and dropped. When time runs out the shorter list is returned, so callers must
    // check its size.
    while (requests_.size() < n && std::chrono::steady_clock::now() < end) {
      const std::string line = child_.ReadLine(1);
      if (line.rfind("request ", 0) == 0) requests_.push_back(line);
    }
    return requests_;
  }

 private:
  // Static because it runs while child_ is being constructed, before the other members exist.
  static std::vector<std::string> Arguments(const std::vector<std::string>& options) {
    std::vector<std::string> a = {"/usr/bin/python3",
                                  SourceDir() + "/tests/peers/snmp_agent/snmp_agent.py"};
    a.insert(a.end(), options.begin(), options.end());
    return a;
  }
  qtest::ChildProcess child_;
  uint16_t port_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace gnxhost::test
