// The recording engine with real SNMPv1 exchanges and the communities a test gives per
// agent: GET and the GETNEXT step of a column walk to port 161 go through the provider's
// engine adapter (qavsnmp::engine); to an agent on another port (the scripted double on a
// free port) through the SNMP provider's client itself (QAVP_RetrieveOneMIBvariable,
// QAVP_SNMPconstructPDUbuffer, QAVP_SNMPretrieveCurrentVarInstance).
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine_requests.h"
#include "qfn/ber.h"
#include "recording_engine.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"

namespace qavsnmp::testing {

class SnmpEngine : public RecordingEngine {
 public:
  void SetCommunity(uint32_t agent, const std::string& community) {
    std::lock_guard<std::mutex> hold(lock_);
    communities_[agent] = community;
  }
  void SetPort(uint32_t agent, uint16_t port) {
    std::lock_guard<std::mutex> hold(lock_);
    ports_[agent] = port;
  }
  int Exchanges() const { return exchanges_.load(); }

  std::string LocateSNMPnodeCommunityName(uint32_t address) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = communities_.find(address);
    return found == communities_.end() ? "" : found->second;
  }
  MibValue RetrieveOneMIBvariable(int socket, uint32_t requestNumber, uint32_t agent,
                                  const std::string& community, const std::string& oid) override {
    ++exchanges_;
    if (!OtherPort(agent))
      return qavsnmp::engine::RetrieveOneVariable(socket, requestNumber, agent, community, oid);
    uint8_t identifier[512];
    int identifierLength = qavsnmp::engine::EncodeOid(oid, identifier, sizeof(identifier));
    if (identifierLength == 0) return {};
    OwnSocket own(socket);
    sockaddr_in address = Agent(agent);
    auto buffer = std::make_unique<uint8_t[]>(QAVP_SNMP_UDP_BUFFER_SIZE);
    int32_t request = static_cast<int32_t>(requestNumber);
    int32_t status = 0;
    int32_t length = 0;
    char* value = nullptr;
    int type =
        QAVP_RetrieveOneMIBvariable(own.fd, buffer.get(), reinterpret_cast<sockaddr*>(&address),
                                    community.empty() ? nullptr : community.c_str(), &request,
                                    &status, identifierLength, identifier, &length, &value, 0);
    MibValue result;
    if (type != 0 && length >= 0) {
      result.type = type;
      if (value != nullptr) result.value.assign(value, static_cast<size_t>(length));
    }
    QAV0_FreeStorage(&value);
    return result;
  }
  std::string RetrieveNextInstance(uint32_t agent, const std::string& community,
                                   const std::string& base, const std::string& instance) override {
    ++exchanges_;
    OwnSocket own(-1);
    if (!OtherPort(agent))
      return qavsnmp::engine::RetrieveNextInstance(own.fd, agent, community, base, instance);
    uint8_t identifier[512];
    int identifierLength =
        qavsnmp::engine::EncodeOid(base + instance, identifier, sizeof(identifier));
    if (identifierLength == 0) return "";
    sockaddr_in address = Agent(agent);
    auto buffer = std::make_unique<uint8_t[]>(QAVP_SNMP_UDP_BUFFER_SIZE);
    int32_t request = ++nextRequest_;
    int length = QAVP_SNMPconstructPDUbuffer(buffer.get(), QAVP_SNMP_UDP_BUFFER_SIZE,
                                             QAVP_SNMP_GETNEXT, identifier, identifierLength,
                                             nullptr, 0, request, community.c_str());
    char next[QAVP_SNMP_INSTANCE_SIZE] = {};
    int error = 0;
    if (QAVP_SNMPretrieveCurrentVarInstance(own.fd, buffer.get(), length, QAVP_SNMP_UDP_BUFFER_SIZE,
                                            next, request, reinterpret_cast<sockaddr*>(&address),
                                            base.c_str(), nullptr, &error) != 1)
      return "";
    return next;
  }

 private:
  // The caller's socket, else one of this exchange's own, made in the caller's namespace.
  struct OwnSocket {
    explicit OwnSocket(int given) : fd(given) {
      if (fd < 0) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        owned = true;
      }
    }
    ~OwnSocket() {
      if (owned && fd >= 0) close(fd);
    }
    int fd;
    bool owned = false;
  };
  bool OtherPort(uint32_t agent) {
    std::lock_guard<std::mutex> hold(lock_);
    return ports_.count(agent) != 0;
  }
  sockaddr_in Agent(uint32_t agent) {
    std::lock_guard<std::mutex> hold(lock_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = agent;
    auto port = ports_.find(agent);
    address.sin_port = htons(port == ports_.end() ? 161 : port->second);
    return address;
  }

  std::mutex lock_;
  std::map<uint32_t, std::string> communities_;
  std::map<uint32_t, uint16_t> ports_;
  std::atomic<int32_t> nextRequest_{1000};
  std::atomic<int> exchanges_{0};
};

}  // namespace qavsnmp::testing
