// A provider anchor for a test: made with the runtime's anchor maker, its applications
// released (without unregistration) and the anchor destroyed when the object goes.
#pragma once

#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"

namespace xdpudp::testing {

class TestAnchor {
 public:
  explicit TestAnchor(int dpType, int commonProviderMode = 0)
      : anchor_(xdpudp::CreateAnchor(dpType, commonProviderMode)) {}
  ~TestAnchor() {
    if (anchor_ == nullptr) return;
    while (anchor_->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor_, anchor_->pFirstAE, 1);
    xdpudp::DestroyAnchor(anchor_);
  }
  TestAnchor(const TestAnchor&) = delete;
  TestAnchor& operator=(const TestAnchor&) = delete;

  DP_Anchor* get() const { return anchor_; }
  DP_Anchor* operator->() const { return anchor_; }

 private:
  DP_Anchor* anchor_;
};

}  // namespace xdpudp::testing
