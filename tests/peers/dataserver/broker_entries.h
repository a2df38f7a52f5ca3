// The double's entries in the location brokers: one under the hub's data-server type and
// one under the enterprise data server's, both with the annotation of its command line
// and the address its callers reach it at; taken out again when it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrp/lb.h"

class BrokerEntries {
 public:
  // object: the server object the entries name (nil unless a caller names a server).
  BrokerEntries(const uuid__t& interface, const std::string& annotation, uint16_t port,
                const uuid__t& object = uuid__nil);
  ~BrokerEntries();
  BrokerEntries(const BrokerEntries&) = delete;
  BrokerEntries& operator=(const BrokerEntries&) = delete;

  // The status of the first registration that failed, or 0.
  status__t status() const { return status_; }

 private:
  std::vector<lb__entry_t> entries_;
  status__t status_ = 0;
};
