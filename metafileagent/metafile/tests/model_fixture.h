// What the data model's tests share: an anchor of a provider type with the recording
// runtime installed, and shorthands for the records the constructors make.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {

// A text in engine storage, for fields the model frees.
inline char* EngineText(const std::string& text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  memcpy(copy, text.data(), text.size());
  return copy;
}

class ModelTest : public ::testing::Test {
 protected:
  explicit ModelTest(int dpType = QAVP_DP_ASFS) : dp_type_(dpType) {}

  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    anchor_ = std::make_unique<TestAnchor>(dp_type_);
    ASSERT_NE(anchor_->get(), nullptr);
  }
  void TearDown() override { anchor_.reset(); }

  DP_Anchor* anchor() { return anchor_->get(); }

  ApplicationEntry* Application(const char* name = "ORDERS") {
    return QAVP_InitializeApplicationEntry(anchor(), name, 0, "Orders application");
  }
  TableEntry* Table(ApplicationEntry* application, const char* name = "TABLE1",
                    const char* dataType = "P", const char* ttl = "60") {
    return QAVP_InitializeTableEntry(application, name, dataType, ttl, "Table help",
                                     anchor()->DPtype);
  }
  // An attribute with a type text the test can pass as a literal.
  AttributeEntry* Attribute(SourceEntry* source, const char* name, const char* type,
                            const char* size = nullptr, const char* help = nullptr) {
    std::string spec = type;
    return QAVP_InitializeAttrEntry(anchor(), source, name, spec.data(), size, 0, 0, help, nullptr);
  }

  RecordingRuntime runtime_;
  int dp_type_;
  std::unique_ptr<TestAnchor> anchor_;
};

}  // namespace xdpudp::testing
