// What the row path's value tests share: a source of a BASE table on a test anchor with
// the recording runtime, attributes made by the model's constructor, and their values
// set and read in the forms the row keeps them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/filters.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {

class RowValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    anchor_ = std::make_unique<TestAnchor>(QAVP_DP_ASFS);
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor(), "ROWS", 0, "Rows");
    table_ =
        QAVP_InitializeTableEntry(application, "T1", "P", "60", "Table help", anchor()->DPtype);
    source_ = QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
    ASSERT_NE(source_, nullptr);
  }
  void TearDown() override { anchor_.reset(); }

  DP_Anchor* anchor() { return anchor_->get(); }

  // An attribute of the source: type letter, size text (null: the type's own), filter.
  AttributeEntry* Attribute(const char* name, const char* type, const char* size = nullptr,
                            const char* filter = nullptr) {
    std::string typeText = type;
    std::string filterText = filter != nullptr ? filter : "";
    AttributeEntry* a =
        QAVP_InitializeAttrEntry(anchor(), source_, name, typeText.data(), size, 0, 0, nullptr,
                                 filter != nullptr ? filterText.data() : nullptr);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  static char* Literal(const std::string& text) {
    auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
    memcpy(copy, text.data(), text.size());
    return copy;
  }
  static void SetText(AttributeEntry* a, const std::string& text) {
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    memcpy(a->AttrValue, text.data(), text.size());
    a->ActualAttrValueSize = static_cast<int32_t>(text.size());
  }
  static void SetNumber(AttributeEntry* a, int64_t value) {
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    if (a->MaxAttrValueSize == 24) {
      snprintf(a->AttrValue, 25, "%lld", static_cast<long long>(value));
    } else if (a->MaxAttrValueSize == 4) {
      auto raw = static_cast<int32_t>(value);
      memcpy(a->AttrValue, &raw, 4);
    } else {
      auto raw = static_cast<int16_t>(value);
      memcpy(a->AttrValue, &raw, 2);
    }
    a->ActualAttrValueSize = a->MaxAttrValueSize;
  }
  // The value as the row keeps it, as text: numbers in decimal, texts as they stand.
  static std::string Value(const AttributeEntry* a) {
    if (a->ActualAttrValueSize == 0) return "(empty)";
    if (QAVP_IsNumericAttributeType(a->AttrType) != 0 && a->MaxAttrValueSize != 24 &&
        a->ShowAttrAsReal == 0) {
      if (a->MaxAttrValueSize == 4) {
        int32_t raw = 0;
        memcpy(&raw, a->AttrValue, 4);
        return std::to_string(raw);
      }
      int16_t raw = 0;
      memcpy(&raw, a->AttrValue, 2);
      return std::to_string(raw);
    }
    return std::string(a->AttrValue,
                       strnlen(a->AttrValue, static_cast<size_t>(a->MaxAttrValueSize)));
  }

  RecordingRuntime runtime_;
  std::unique_ptr<TestAnchor> anchor_;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
};

}  // namespace xdpudp::testing
