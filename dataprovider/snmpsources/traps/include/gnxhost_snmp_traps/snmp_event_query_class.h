// The SNMP trap and inform source: each "snmp_event" element becomes a pure-event
// attribute group whose rows are pushed when a notification it names arrives. One
// receiver thread per process listens on the trap port and hands every datagram to the
// SNMP engine, which calls back into this source.
#pragma once

#include <cstdint>
#include <string>

#include "gnxhost/snmp_message.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class SNMPEventQueryClass : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 16;

  SNMPEventQueryClass(const char* application, const char* group, const char* name, bool match);
  SNMPEventQueryClass(const SNMPEventQueryClass& parent, const char* subnode_key);
  ~SNMPEventQueryClass() override;

  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void internalCollectData(void*) override {}  // rows are pushed, never sampled
  // The class that started the receiver stops it (and waits for its thread).
  void stopReceiving() override;
  const char* getPerfObjectName() override { return description_.c_str(); }
  int32_t getPerfObjectStatus() override;
  int32_t getPerfErrorCode() override;

  // Adds an attribute; one with an "oid" text takes its value from notifications.
  void addMetricObject(Metric* metric);
  const std::string& monitored() const { return monitored_; }
  bool matchesAddress() const { return match_; }
  void setStatus(int32_t status, int32_t error_code) {
    object_status_ = status;
    error_code_ = error_code;
  }

 private:
  std::string description_;
  int32_t error_code_ = 0;
  int32_t object_status_ = 0;
  std::string monitored_;
  std::string name_;
  bool match_ = false;
  bool started_receiver_ = false;
};

// The receiver's state as the status table shows it: status 0 active, 1 failed.
int32_t snmpTrapReceiverStatus();
int32_t snmpTrapReceiverErrorCode();
// The port the receiver listens on (0 before it is bound), and its stop (tests, process end).
uint16_t snmpTrapReceiverPort();
void snmpStopTrapReceiver();

// The event class a notification matched, or none. A subnode copy is held from the
// match, taken under the subnode manager's lock, to the end of this object: a discovery
// update may drop the subnode meanwhile, but its collector frees no held copy.
class MatchedEventClass {
 public:
  MatchedEventClass() = default;
  MatchedEventClass(SNMPEventQueryClass* event_class, bool held)
      : class_(event_class), held_(held) {}
  MatchedEventClass(MatchedEventClass&& other) noexcept : class_(other.class_), held_(other.held_) {
    other.class_ = nullptr;
    other.held_ = false;
  }
  MatchedEventClass& operator=(MatchedEventClass&& other) noexcept {
    if (this != &other) {
      Release();
      class_ = other.class_;
      held_ = other.held_;
      other.class_ = nullptr;
      other.held_ = false;
    }
    return *this;
  }
  MatchedEventClass(const MatchedEventClass&) = delete;
  MatchedEventClass& operator=(const MatchedEventClass&) = delete;
  ~MatchedEventClass() { Release(); }

  SNMPEventQueryClass* get() const { return class_; }
  SNMPEventQueryClass* operator->() const { return class_; }
  explicit operator bool() const { return class_ != nullptr; }

 private:
  void Release() {
    if (held_) class_->releaseSampleHold();
    held_ = false;
  }

  SNMPEventQueryClass* class_ = nullptr;
  bool held_ = false;
};

// The event class a notification belongs to, or none: first the subnode copies of groups
// with a subnode type (the identifiers and, with "match", the subnode's SNMP_HOST against
// the sender's numeric address text), then the groups without subnode type.
MatchedEventClass getMatchingEventClass(const char* enterprise, int32_t generic, int32_t specific,
                                        const char* sender_numeric);

// Whether the sender is the subnode's agent: always without "match"; otherwise the
// subnode's SNMP_HOST, resolved to numeric text, must equal the sender's numeric text.
bool matchSubnodeAddress(const SNMPEventQueryClass& event_class, const char* sender_numeric,
                         const char* subnode_key);

// The row of a notification for the class.
std::unique_ptr<ResultInstance> createResultInstance(const SNMPEventQueryClass& event_class,
                                                     const char* sender, const char* enterprise,
                                                     int32_t generic, int32_t specific,
                                                     const snmpBinding* bindings, uint32_t count);

// The sender's short host name (reverse lookups cached: 256 addresses, 5 minutes), its
// numeric text when no name is known, "<unknown>" when the lookup fails otherwise.
std::string formatSenderAddress(const snmpTransportAddress& address);

}  // namespace gnxhost
