// A provider anchor of a call's own, released with everything compiled in it when the
// call ends, whatever its outcome.
#pragma once

#include "xdpudp/anchor.h"

namespace qavengine {

class PrivateAnchor {
 public:
  explicit PrivateAnchor(int startupMode);
  ~PrivateAnchor();
  PrivateAnchor(const PrivateAnchor&) = delete;
  PrivateAnchor& operator=(const PrivateAnchor&) = delete;

  DP_Anchor* get() const { return anchor_; }

 private:
  DP_Anchor* anchor_;
};

}  // namespace qavengine
