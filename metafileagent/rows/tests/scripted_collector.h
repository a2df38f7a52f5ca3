// A data collector for the link's tests: it keeps the bytes of every request the link
// sends and answers each with the next status of a script per request type (0 when the
// script is used up), as an in-process collector whose replies the test chooses. Its
// model: one application built with the model's constructors, tables of BASE sources.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/host_handle.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"

namespace xdpudp::testing {

struct SentRequest {
  uint16_t type;
  std::vector<uint8_t> bytes;
  int16_t sourcePending;  // the watched source's QueuedToDCH when the request went out
};

class ScriptedCollector {
 public:
  explicit ScriptedCollector(int dpType = QAVP_DP_FILE)
      : anchor_(xdpudp::CreateAnchor(dpType, 1)), link_(QAVP_InitializeProcessEntry(anchor_)) {
    current() = this;
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    QAVP_RegisterRuntimeServices(&table);
    transport_.DCHsend = &ScriptedCollector::Send;
    comm_.pDPAB = anchor_;
    comm_.pTransport = &transport_;
    comm_.CommType = QAVP_COMM_IN_PROCESS;
    anchor_->pDCHclientPE = link_;
    anchor_->CommHandle = &comm_;
  }
  ~ScriptedCollector() {
    anchor_->CommHandle = nullptr;
    anchor_->pDCHclientPE = nullptr;
    QAVP_FreeGNXhandleEntry(anchor_, 0);
    while (anchor_->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor_, anchor_->pFirstAE, 1);
    ReleaseParked();
    QAVP_ReleaseProcessResources(nullptr, link_);
    xdpudp::DestroyAnchor(anchor_);
    current() = nullptr;
  }
  ScriptedCollector(const ScriptedCollector&) = delete;
  ScriptedCollector& operator=(const ScriptedCollector&) = delete;

  // The statuses of the next requests of the type, in order.
  void Answer(uint16_t type, std::vector<int> statuses) {
    for (int s : statuses) script_[type].push_back(s);
  }
  // Requests of the type sent so far.
  int Count(uint16_t type) const {
    int n = 0;
    for (const SentRequest& r : sent) n += r.type == type;
    return n;
  }
  std::vector<uint16_t> Types() const {
    std::vector<uint16_t> types;
    for (const SentRequest& r : sent) types.push_back(r.type);
    return types;
  }

  ApplicationEntry* Application(const char* name = "APPL") {
    return QAVP_InitializeApplicationEntry(anchor_, name, 1, "application help");
  }
  TableEntry* Table(ApplicationEntry* application, const char* name, const char* ttl = nullptr) {
    return QAVP_InitializeTableEntry(application, name, "S", ttl, "table help", anchor_->DPtype);
  }
  SourceEntry* Source(TableEntry* table, const char* node = nullptr) {
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor_, table, "BASE", nullptr, node, nullptr);
    if (source != nullptr) source->pOwnTask = owner();
    return source;
  }
  AttributeEntry* Attribute(SourceEntry* source, const char* name, const char* type,
                            const char* size) {
    std::string typeText = type;
    return QAVP_InitializeAttrEntry(anchor_, source, name, typeText.data(), size, 0, 0, nullptr,
                                    nullptr);
  }

  // Queues the source in the state and runs one pass of the link over its queue.
  void Run(SourceEntry* source, int state) {
    QAVP_UpdateSourceEntryState(source, state);
    watched_ = source;
    QAVP_EnqueueSourceToDCH(anchor_, source);
    xdpudp::StepLink(&comm_, link_);
    watched_ = nullptr;
  }

  DP_Anchor* anchor() { return anchor_; }
  DCHcomm* comm() { return &comm_; }
  ProcessEntry* link() { return link_; }
  ProcessEntry* owner() { return owner_.get(); }
  void ReleaseParked() { xdpudp::ReleaseOfflineQueue(anchor_); }

  std::vector<SentRequest> sent;

 private:
  struct EntryHold {
    explicit EntryHold(ProcessEntry* e) : entry(e) {}
    ~EntryHold() { QAVP_ReleaseProcessResources(nullptr, entry); }
    ProcessEntry* get() { return entry; }
    ProcessEntry* entry;
  };

  static ScriptedCollector*& current() {
    static ScriptedCollector* collector = nullptr;
    return collector;
  }
  static int32_t Send(DCHcomm* comm, uint8_t* message, int32_t length) {
    ScriptedCollector* self = current();
    uint16_t type = qfn::LoadBE16(message + 10);
    int16_t pending =
        self->watched_ != nullptr ? static_cast<int16_t>(self->watched_->QueuedToDCH) : -1;
    self->sent.push_back({type, std::vector<uint8_t>(message, message + length), pending});
    std::deque<int>& answers = self->script_[type];
    int status = 0;
    if (!answers.empty()) {
      status = answers.front();
      answers.pop_front();
    }
    comm->status = status;
    return length;
  }

  DP_Anchor* anchor_;
  ProcessEntry* link_;
  EntryHold owner_{QAVP_InitializeProcessEntry(anchor_)};
  DCHtransport transport_{};
  DCHcomm comm_;
  SourceEntry* watched_ = nullptr;
  std::map<uint16_t, std::deque<int>> script_;
};

}  // namespace xdpudp::testing
