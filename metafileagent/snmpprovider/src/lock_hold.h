// A BSS1 lock held for a scope.
#pragma once

#include "qfn/bss1.h"

namespace xdpudp::snmp {

class Hold {
 public:
  explicit Hold(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~Hold() { BSS1_ReleaseLock(lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  BSS1_Lock* lock_;
};

}  // namespace xdpudp::snmp
