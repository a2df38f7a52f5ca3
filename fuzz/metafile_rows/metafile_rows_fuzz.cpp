// Records from outside (a monitored file's lines) cut into a fixed table holding every
// type letter at ";" and "[...]" delimiters (and loaded field by field), then through its
// filters and derived attributes: scans, matches, regular expressions with replacement
// and UNLESS, numeric compares, rates, scaling, concatenation and the five operations.
// The same record is also added to the interval of a summarised table (a numeric and a
// text key, a 64-bit and a 4-byte total), whose groups are written every few inputs, and
// routed from an output table into that table and a plain one.
// Input: one record, its fields separated by ';'.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/summary_output.h"
#include "xdpudp/summary_tables.h"

namespace {

using xdpudp::testing::RecordingRuntime;
using xdpudp::testing::TestAnchor;

char* Text(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  if (copy != nullptr) strcpy(copy, text);
  return copy;
}

struct World {
  World() {
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor.get(), "FUZZ", 0, "x");
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "T1", "P", "60", "x", anchor->DPtype);
    source = QAVP_InitializeSourceEntry(anchor.get(), table, "BASE", nullptr, nullptr, nullptr);
    struct Column {
      const char* name;
      const char* type;
      const char* size;
      const char* filter;
    };
    const Column columns[] = {
        {"Text", "D", "32", "+{SRX(0,(a+)b),RF($1-x) OR SCAN(2,zz)}"},
        {"Wide", "U", "16", "+{SCAN(1,\xC3\xA9) OR MRX(0,.),REPLACEALL(\xC3\xA4)}"},
        {"Count", "C", nullptr, "-{NUMBER>(0,1000) AND NUMBER<(0,5)}"},
        {"Small", "G", "100", nullptr},
        {"Big", "&", nullptr, "+{NUMBER!=(0,3000000000)}"},
        {"Rest", "D", "64", "-{SRX(0,^#),U(1,keep)}"},
        {"Number", "N", "24", nullptr},
        {"When", "T", nullptr, nullptr},
        {"Switch", "S", nullptr, nullptr},
        {"Average", "A", nullptr, nullptr},
        {"Rate", "?", nullptr, nullptr},
        {"Delta", "#", nullptr, nullptr},
        {"Change", "%", nullptr, nullptr},
        {"Counter64", "+", nullptr, nullptr},
        {"Average64", "-", nullptr, nullptr},
        {"Rate64", ".", nullptr, nullptr},
        {"Delta64", ">", nullptr, nullptr},
        {"Change64", "<", nullptr, nullptr},
        {"Scaled", "G", "100000", nullptr},
        {"Placeholder", "K", nullptr, nullptr},
        {"Record", "R", "40", nullptr},
    };
    for (const Column& s : columns) {
      std::string type = s.type;
      std::string filter = s.filter != nullptr ? s.filter : "";
      AttributeEntry* a =
          QAVP_InitializeAttrEntry(anchor.get(), source, s.name, type.data(), s.size, 0, 0, nullptr,
                                   s.filter != nullptr ? filter.data() : nullptr);
      if (a != nullptr && strcmp(s.name, "Scaled") == 0) a->AttrScale = 2;
      if (a != nullptr) {
        bool bracketed = strcmp(s.name, "Rest") == 0;
        if (bracketed) {
          a->AttrDelimiterBegin = Text("[");
          a->AttrDelimiterBeginSize = 1;
        }
        a->AttrDelimiterEnd = Text(bracketed ? "]" : ";");
        a->AttrDelimiterEndSize = 1;
      }
      attributes.push_back(a);
    }
    // Derived: Count / Small, Big * Count, Count % Big, Text + literal, Big - Count scaled.
    const char ops[] = {'/', '*', '%', '+', '-'};
    int pairs[][2] = {{2, 3}, {4, 2}, {2, 4}, {2, 3}, {4, 2}};
    for (int i = 0; i < 5; ++i) {
      std::string type = i == 4 ? "&" : "C";
      AttributeEntry* d =
          QAVP_InitializeAttrEntry(anchor.get(), source, ("D" + std::to_string(i)).c_str(),
                                   type.data(), nullptr, 0, 0, nullptr, nullptr);
      if (d == nullptr) continue;
      d->AttrOper1 = attributes[pairs[i][0]];
      d->AttrOper2 = attributes[pairs[i][1]];
      d->AttrOperator = ops[i];
      if (i == 4) d->AttrScale = 2;
      derived.push_back(d);
    }
    std::string joinedType = "D";
    joined = QAVP_InitializeAttrEntry(anchor.get(), source, "Joined", joinedType.data(), "40", 0, 0,
                                      nullptr, nullptr);
    if (joined != nullptr) {
      joined->AttrOper1 = attributes[0];
      joined->AttrOper2 = attributes[5];
      joined->ConcatAttr = 1;
    }
    source->UsingDerivedAttributes = 1;
    MakeSummaryAndRouting(application);
  }
  AttributeEntry* Add(SourceEntry* into, const char* name, const char* type, const char* size,
                      int sortKey) {
    std::string typeText = type;
    AttributeEntry* a = QAVP_InitializeAttrEntry(anchor.get(), into, name, typeText.data(), size, 0,
                                                 0, nullptr, nullptr);
    if (a == nullptr) return nullptr;
    a->AttrSortKey = static_cast<int16_t>(sortKey);
    if (name[0] != '_') {
      a->AttrDelimiterEnd = Text(";");
      a->AttrDelimiterEndSize = 1;
    }
    return a;
  }
  // The summarised table (Port, Name keys; Bytes, Total totals), a plain table, and an
  // output table routed to both through "FUZZ".
  void MakeSummaryAndRouting(ApplicationEntry* application) {
    // The row path's summary and routing routines in the table; the link answers at once:
    // a source handed to it comes back Active.
    QAVP_RuntimeServices services = QAVP_RuntimeServicesTable();
    services.CreateSummaryManagementBlock = xdpudp::CreateSummaryManagementBlock;
    services.CompleteSummaryTableDefinition = xdpudp::CompleteSummaryTableDefinition;
    services.ReleaseSummaryManagementBlock = xdpudp::ReleaseSummaryManagementBlock;
    services.CreateInternalRoutingBlock = xdpudp::CreateInternalRoutingBlock;
    services.RemoveTableFromIRB = xdpudp::RemoveTableFromIRB;
    services.QueueAndWaitDCHstatus = [](DP_Anchor*, ProcessEntry*, SourceEntry* s) {
      QAVP_UpdateSourceEntryState(s, QAVP_Active);
    };
    QAVP_RegisterRuntimeServices(&services);
    summaryTable = QAVP_InitializeTableEntry(application, "SUM", "S", "60", "x", anchor->DPtype);
    summary =
        QAVP_InitializeSourceEntry(anchor.get(), summaryTable, "BASE", nullptr, nullptr, nullptr);
    for (const char* reserved : {"_Interval_Unit", "_Interval", "_Occurrences"})
      Add(summary, reserved, "C", "99999999", 0);
    Add(summary, "Port", "C", nullptr, 1);
    Add(summary, "Name", "U", "8", 2);
    Add(summary, "Bytes", "&", nullptr, -1);
    Add(summary, "Total", "C", nullptr, -1);
    summaryTable->SourceCount = 1;
    summaryTable->SMB = xdpudp::CreateSummaryManagementBlock(anchor.get(), 300, 1, 0, 1);
    xdpudp::CompleteSummaryTableDefinition(anchor.get(), summaryTable, 1, 0);
    TableEntry* out = QAVP_InitializeTableEntry(application, "OUT", "S", "60", "x", anchor->DPtype);
    output = QAVP_InitializeSourceEntry(anchor.get(), out, "BASE", nullptr, nullptr, nullptr);
    Add(output, "Port", "C", nullptr, 0);
    TableEntry* plain =
        QAVP_InitializeTableEntry(application, "IN", "S", "60", "x", anchor->DPtype);
    SourceEntry* model =
        QAVP_InitializeSourceEntry(anchor.get(), plain, "BASE", nullptr, nullptr, nullptr);
    Add(model, "Port", "C", nullptr, 0);
    Add(model, "Name", "D", "16", 0);
    plain->SourceCount = 1;
    block = xdpudp::CreateInternalRoutingBlock(anchor.get(), "fuzz");
    block->pOutputTable = out;
    out->pIRB = block;
    block->pFirstInputTable = plain;
    plain->pNextRoutedTable = summaryTable;
    plain->InternalInput = summaryTable->InternalInput = 1;
    block->InputCount = 2;
    transport.DCHsend = [](DCHcomm* c, uint8_t*, int32_t length) {
      c->status = QAVP_DCH_OK;
      return length;
    };
    comm.pDPAB = anchor.get();
    comm.pTransport = &transport;
    comm.CommType = QAVP_COMM_IN_PROCESS;
  }

  RecordingRuntime runtime;
  TestAnchor anchor{QAVP_DP_ASFS, 1};
  SourceEntry* source = nullptr;
  std::vector<AttributeEntry*> attributes;
  std::vector<AttributeEntry*> derived;
  AttributeEntry* joined = nullptr;
  TableEntry* summaryTable = nullptr;
  SourceEntry* summary = nullptr;
  SourceEntry* output = nullptr;
  InternalRoutingBlock* block = nullptr;
  DCHtransport transport{};
  DCHcomm comm;
  int inputs = 0;
};

World& TheWorld() {
  static World* world = [] {
    qfuzz::SilenceTrace();
    QAV0_InitializeProductSpec(nullptr, 1);
    return new World;
  }();
  return *world;
}

// Clears the value an earlier input left.
void Clear(AttributeEntry* a) {
  if (a == nullptr) return;
  memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
  a->ActualAttrValueSize = 0;
  a->ValueReplaced = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Cut as one record at the attributes' delimiters, and every third input also field by
  // field through the value loader.
  std::string record(input);
  int32_t count = 0;
  QAVP_MoveDataToAttr(world.anchor.get(), world.source, record.c_str(),
                      static_cast<int32_t>(record.size()), &count);
  if (size % 3 == 0) {
    for (AttributeEntry* a : world.attributes) {
      size_t end = input.find(';');
      std::string field(input.substr(0, end));
      Clear(a);
      int32_t skip = 0;
      QAVP_LoadAttrBucket(world.anchor.get(), world.source, a, field.c_str(),
                          static_cast<int32_t>(field.size()), &skip);
      input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
  }
  for (AttributeEntry* d : world.derived) Clear(d);
  Clear(world.joined);
  xdpudp::CheckAttributesPassFilters(world.anchor.get(), world.source);
  QAVP_LoadDerivedAttributes(world.anchor.get(), world.source);
  for (AttributeEntry* a : world.attributes) {
    if (a == nullptr) continue;
    char copy[64];
    int32_t length = a->ActualAttrValueSize < 64 ? a->ActualAttrValueSize : 64;
    memcpy(copy, a->AttrValue, static_cast<size_t>(length > 0 ? length : 0));
    char* printable = QAVP_ConvertToPrintableCharacters(copy, &length);
    if (printable != copy) QAV0_FreeStorage(&printable);
  }
  // The summary: the record's row into the interval; every eighth input ends the batch
  // (sorted by collation, grouped, totals held), keeping the array small.
  QAVP_MoveDataToAttr(world.anchor.get(), world.summary, record.c_str(),
                      static_cast<int32_t>(record.size()), nullptr);
  xdpudp::UpdateSummaryDataArray(world.anchor.get(), world.summary);
  if (++world.inputs % 8 == 0) {
    world.summary->EndBatchSummary = 1;
    QAVP_PerformDataSummaryOutput(world.summary, &world.comm);
  }
  // Routing: the record parsed again by the plain and the summarised input table.
  QAVP_DispatchInternalOutput(world.anchor.get(), world.output, world.block, record.c_str(),
                              static_cast<int32_t>(record.size()));
  if (world.inputs % 8 == 0)
    for (SourceEntry* s = world.summaryTable->pSE; s != nullptr; s = s->pNext)
      if (s->pInputSource == world.output) {
        s->EndBatchSummary = 1;
        QAVP_PerformDataSummaryOutput(s, &world.comm);
      }
  return 0;
}
