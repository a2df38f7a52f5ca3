// What the summary and routing tests share: the scripted collector with the row path's
// routines in the runtime table, a queue-and-wait that steps the link on the test's
// thread, summary tables made as the compiler makes them, and the rows the link sent,
// decoded by attribute name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "scripted_collector.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/time_stamp.h"

namespace xdpudp::testing {

// One dp_data row: attribute name -> value as text (numbers in decimal).
using Row = std::map<std::string, std::string>;

class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    current() = this;
    QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
    QAVP_RowHooksTable().AddRuntimeRoutines(table);
    table.QueueAndWaitDCHstatus = &SummaryTest::QueueAndStep;
    QAVP_RegisterRuntimeServices(&table);
    application_ = c_.Application();
  }
  void TearDown() override { current() = nullptr; }

  // A table whose first source has the reserved summary attributes and the given ones
  // ("name:type:size:sortkey"; size "-" for the type's own), summarised with the
  // interval and modes, completed as the compiler completes it.
  TableEntry* SummaryTable(const char* name, const std::vector<std::string>& attributes,
                           int interval, int batch = 0, int addTotal = 0) {
    TableEntry* table = c_.Table(application_, name);
    SourceEntry* source = c_.Source(table, "node1");
    for (const char* reserved : {"_Interval_Unit", "_Interval", "_Occurrences"})
      c_.Attribute(source, reserved, "C", "99999999");
    for (const std::string& definition : attributes) AddAttribute(source, definition);
    ++table->SourceCount;
    table->SMB = xdpudp::CreateSummaryManagementBlock(c_.anchor(), interval, batch, 0, addTotal);
    xdpudp::CompleteSummaryTableDefinition(c_.anchor(), table, 1, 0);
    return table;
  }
  AttributeEntry* AddAttribute(SourceEntry* source, const std::string& definition) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t colon; (colon = definition.find(':', at)) != std::string::npos; at = colon + 1)
      parts.push_back(definition.substr(at, colon - at));
    parts.push_back(definition.substr(at));
    AttributeEntry* a = c_.Attribute(source, parts[0].c_str(), parts[1].c_str(),
                                     parts[2] == "-" ? nullptr : parts[2].c_str());
    EXPECT_NE(a, nullptr) << definition;
    if (a != nullptr && parts.size() > 3)
      a->AttrSortKey = static_cast<int16_t>(std::stoi(parts[3]));
    return a;
  }
  static AttributeEntry* Find(SourceEntry* source, const char* name) {
    for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
      if (strcmp(a->AttrName, name) == 0) return a;
    return nullptr;
  }
  static void Set(AttributeEntry* a, const std::string& text) {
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
  // Adds one row with the values ("name=value"; numbers for numeric attributes) and the
  // engine time stamp to the source's array.
  bool AddRow(SourceEntry* source, const std::string& stamp,
              const std::vector<std::pair<std::string, std::string>>& values) {
    for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) a->ActualAttrValueSize = 0;
    for (const auto& [name, value] : values) {
      AttributeEntry* a = Find(source, name.c_str());
      EXPECT_NE(a, nullptr) << name;
      if (a == nullptr) return false;
      if (QAVP_IsNumericAttributeType(a->AttrType) != 0)
        SetNumber(a, std::stoll(value));
      else
        Set(a, value);
    }
    Set(Find(source, "_LocalTimeStamp"), stamp);
    return xdpudp::UpdateSummaryDataArray(c_.anchor(), source);
  }
  // Runs the link's data step for the source and gives the rows it sent.
  std::vector<Row> Output(SourceEntry* source) {
    c_.sent.clear();
    c_.Run(source, QAVP_Output);
    return SentRows();
  }
  std::vector<Row> SentRows() const {
    std::vector<Row> rows;
    for (const SentRequest& r : c_.sent)
      if (r.type == QAVP_DP_DATA) rows.push_back(Decode(r.bytes));
    return rows;
  }
  static Row Decode(const std::vector<uint8_t>& message) {
    Row row;
    std::string name;
    size_t at = 4;
    while (at + 6 <= message.size()) {
      uint32_t length = qfn::LoadBE32(&message[at]);
      int id = qfn::LoadBE16(&message[at + 4]);
      if (length < 6 || at + length > message.size()) break;
      std::string value(message.begin() + static_cast<long>(at) + 6,
                        message.begin() + static_cast<long>(at + length));
      if (id == QAVP_FIELD_ATTR_NAME) name = value.substr(0, value.find('\0'));
      if (id == QAVP_FIELD_ATTR_VALUE) row[name] = value;
      if (id == QAVP_FIELD_HANDLE) row["(handle)"] = value;
      at += length;
    }
    return row;
  }
  // A 4-byte (or 2-byte) counter's value in a row.
  static int64_t Number(const Row& row, const std::string& name) {
    auto it = row.find(name);
    if (it == row.end()) return -999999;
    const auto* bytes = reinterpret_cast<const uint8_t*>(it->second.data());
    if (it->second.size() == 4) return static_cast<int32_t>(qfn::LoadBE32(bytes));
    if (it->second.size() == 2) return static_cast<int16_t>(qfn::LoadBE16(bytes));
    return std::stoll(it->second);
  }
  static std::string Text(const Row& row, const std::string& name) {
    auto it = row.find(name);
    if (it == row.end()) return "(absent)";
    std::string text = it->second;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }

  // The runtime's queue-and-wait, with the link stepped on this thread.
  static void QueueAndStep(DP_Anchor* anchor, ProcessEntry*, SourceEntry* source) {
    SummaryTest* self = current();
    QAVP_EnqueueSourceToDCH(anchor, source);
    xdpudp::StepLink(self->c_.comm(), self->c_.link());
  }
  static SummaryTest*& current() {
    static SummaryTest* test = nullptr;
    return test;
  }

  ScriptedCollector c_;
  ApplicationEntry* application_ = nullptr;
};

}  // namespace xdpudp::testing
