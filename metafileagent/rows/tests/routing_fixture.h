// The routing tests' fixture: an output table OUT with one source "host1" (Host and Value,
// ";"-delimited) and its routing block "ABC", input tables added by name, and the clock
// held at 10:10 of a day.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "summary_fixture.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/release.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {

inline struct timespec FixedClock() { return {1797675000, 0}; }  // 10:10 of a day

class RoutingTest : public SummaryTest {
 protected:
  void SetUp() override {
    SummaryTest::SetUp();
    xdpudp::SetClock(&FixedClock);
    out_ = c_.Table(application_, "OUT");
    output_ = OutputSource("host1");
    Delimited(c_.Attribute(output_, "Host", "D", "8"));
    Delimited(c_.Attribute(output_, "Value", "C", nullptr));
    out_->SourceCount = 1;
    block_ = xdpudp::CreateInternalRoutingBlock(c_.anchor(), "abc");
    block_->pOutputTable = out_;
    out_->pIRB = block_;
  }
  void TearDown() override {
    xdpudp::SetClock(nullptr);
    // The tables leave their blocks first; blocks of no output table go with the provider.
    while (c_.anchor()->pFirstAE != nullptr)
      QAVP_ReleaseApplResources(c_.anchor(), c_.anchor()->pFirstAE, 1);
    xdpudp::ReleaseRoutingBlocks(c_.anchor());
    SummaryTest::TearDown();
  }
  // A source of the output table named as a socket partner would be.
  SourceEntry* OutputSource(const char* name) {
    SourceEntry* source = c_.Source(out_, nullptr);
    QAV0_FreeStorage(&source->pSourceNodeName);
    source->pSourceNodeName =
        static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(name) + 1)));
    strcpy(source->pSourceNodeName, name);
    return source;
  }
  static void Delimited(AttributeEntry* a) {
    a->AttrDelimiterEnd = static_cast<char*>(QAV0_GetStorage(2));
    a->AttrDelimiterEnd[0] = ';';
    a->AttrDelimiterEndSize = 1;
  }
  // An input table of the block (through name, in any case) with Host and Value.
  TableEntry* Input(const char* table, const char* name, bool summarised) {
    TableEntry* t = nullptr;
    if (summarised) {
      t = SummaryTable(table, {"Host:D:8:1", "Value:C:-:-1"}, 300, 1);
      for (AttributeEntry* a = t->pSE->pATR; a != nullptr; a = a->pNext)
        if (a->AttrName[0] != '_') Delimited(a);
    } else {
      t = c_.Table(application_, table);
      SourceEntry* model = c_.Source(t, nullptr);
      Delimited(c_.Attribute(model, "Host", "D", "8"));
      Delimited(c_.Attribute(model, "Value", "C", nullptr));
      t->SourceCount = 1;
    }
    InternalRoutingBlock* b = xdpudp::CreateInternalRoutingBlock(c_.anchor(), name);
    EXPECT_EQ(b, block_) << name;
    TableEntry** tail = &b->pFirstInputTable;
    while (*tail != nullptr) tail = &(*tail)->pNextRoutedTable;
    *tail = t;
    ++b->InputCount;
    t->InternalInput = 1;
    return t;
  }
  static std::vector<SourceEntry*> Followers(TableEntry* table, SourceEntry* output) {
    std::vector<SourceEntry*> found;
    for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext)
      if (s->pInputSource == output) found.push_back(s);
    return found;
  }
  void Dispatch(SourceEntry* output, const std::string& record) {
    QAVP_DispatchInternalOutput(c_.anchor(), output, block_,
                                record.empty() ? nullptr : record.c_str(),
                                static_cast<int32_t>(record.size()));
  }

  TableEntry* out_ = nullptr;
  SourceEntry* output_ = nullptr;
  InternalRoutingBlock* block_ = nullptr;
};

}  // namespace xdpudp::testing
