// The records of tables without data, their merge per node and the report's rows.
#include "xdpudp/no_data_status.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB nodata_trace = {"no_data_status", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

struct Record {
  std::string node;
  std::string second;
  std::string table;
  bool remove;
};

struct NodeList {
  std::string node;
  std::string second;
  std::vector<std::string> tables;  // in the order they were reported
  size_t length = 0;                // the list's text: each table, a comma and two blanks
};

// The engine's anchors of this state (one set per process): the records between reports,
// guarded by records_lock, and the node lists, guarded by lists_lock, taken in that order.
struct NoDataState {
  std::mutex records_lock;
  std::vector<Record> records;
  std::mutex lists_lock;
  std::vector<NodeList> lists;
  std::string domain;
};

NoDataState& State() {
  static NoDataState* state = new NoDataState;  // lives until the process ends
  return *state;
}

std::string NodeName(const char* name, const std::string& domain) {
  std::string text = name;
  if (!domain.empty()) {
    size_t at = text.find(domain);
    if (at != std::string::npos) text = text.substr(0, at > 0 ? at - 1 : 0);
  }
  return text.substr(0, xdpudp::kNoDataNameSize);
}

void Apply(NodeList& list, const Record& record) {
  auto found = std::find(list.tables.begin(), list.tables.end(), record.table);
  if (record.remove) {
    if (found == list.tables.end()) return;
    list.length -= found->size() + 3;
    list.tables.erase(found);
    return;
  }
  if (found != list.tables.end()) return;
  if (list.length + record.table.size() + 3 > static_cast<size_t>(xdpudp::kNoDataListSize)) {
    RUNTIME_ERROR(nodata_trace,
                  "*****Error: no-data list of node <%s> is full, table <%s> not listed\n",
                  list.node.c_str(), record.table.c_str());
    return;
  }
  list.tables.push_back(record.table);
  list.length += record.table.size() + 3;
}

}  // namespace

void QAVP_EnqueueNoDataStatus(const char* nodeName, const char* secondName, const char* tableName,
                              int remove) {
  if (nodeName == nullptr || secondName == nullptr || tableName == nullptr) {
    RUNTIME_ERROR(nodata_trace, "*****Error: input incomplete @%p @%p @%p\n",
                  static_cast<const void*>(nodeName), static_cast<const void*>(secondName),
                  static_cast<const void*>(tableName));
    return;
  }
  NoDataState& state = State();
  std::lock_guard<std::mutex> hold(state.records_lock);
  Record record;
  record.node = NodeName(nodeName, state.domain);
  record.second = std::string(secondName).substr(0, xdpudp::kNoDataNameSize);
  // The marker and the name share the table field.
  record.table = std::string(tableName).substr(0, xdpudp::kNoDataTableSize - (remove ? 1 : 0));
  record.remove = remove != 0;
  state.records.push_back(std::move(record));
}

void QAVP_ReleaseNoDataStatusArray() {
  NoDataState& state = State();
  std::lock_guard<std::mutex> records(state.records_lock);
  std::lock_guard<std::mutex> lists(state.lists_lock);
  state.records.clear();
  state.records.shrink_to_fit();
  state.lists.clear();
  state.lists.shrink_to_fit();
}

namespace xdpudp {

void SetNoDataLocalDomain(const char* domain) {
  NoDataState& state = State();
  std::lock_guard<std::mutex> hold(state.records_lock);
  state.domain = domain != nullptr ? domain : "";
}

void MergeNoDataRecords() {
  NoDataState& state = State();
  std::lock_guard<std::mutex> records(state.records_lock);
  // By node, and within a node in arrival order: a table added and removed in one
  // interval ends removed.
  std::stable_sort(state.records.begin(), state.records.end(),
                   [](const Record& a, const Record& b) {
                     return std::tie(a.node, a.second) < std::tie(b.node, b.second);
                   });
  std::lock_guard<std::mutex> lists(state.lists_lock);
  for (const Record& record : state.records) {
    auto list = std::find_if(state.lists.begin(), state.lists.end(), [&](const NodeList& l) {
      return l.node == record.node && l.second == record.second;
    });
    if (list == state.lists.end()) {
      state.lists.push_back(NodeList{record.node, record.second, {}, 0});
      list = state.lists.end() - 1;
    }
    Apply(*list, record);
  }
  state.records.clear();
}

std::vector<NoDataRow> NoDataReportRows(const std::function<bool()>& nodeReady) {
  NoDataState& state = State();
  std::lock_guard<std::mutex> lists(state.lists_lock);
  std::vector<NoDataRow> rows;
  size_t nodes = state.lists.size();
  for (size_t n = 0; n < nodes; ++n) {
    const NodeList& list = state.lists[n];
    bool lastNode = n + 1 == nodes;
    int control = n == 0 && !lastNode ? kNoDataFirstRow : kNoDataMiddleRow;
    if (!nodeReady()) continue;
    for (size_t first = 0; first < list.tables.size(); first += kNoDataTablesPerRow) {
      size_t end = std::min(first + kNoDataTablesPerRow, list.tables.size());
      NoDataRow row{list.node, list.second, "", control};
      for (size_t t = first; t < end; ++t) {
        if (t > first) row.tables += ",  ";
        row.tables += list.tables[t];
      }
      if (lastNode && end == list.tables.size())
        row.control = rows.empty() ? kNoDataOnlyRow : kNoDataLastRow;
      rows.push_back(std::move(row));
      control = kNoDataMiddleRow;
    }
  }
  return rows;
}

}  // namespace xdpudp

namespace {

void SetText(AttributeEntry* attribute, const std::string& text) {
  if (attribute == nullptr || attribute->MaxAttrValueSize <= 0) return;
  size_t size = static_cast<size_t>(attribute->MaxAttrValueSize);
  memset(attribute->AttrValue, 0, size + 1);
  size_t kept = std::min(size, text.size());
  memcpy(attribute->AttrValue, text.data(), kept);
  attribute->ActualAttrValueSize = static_cast<int32_t>(kept);
}

}  // namespace

void QAVP_DoNoDataStatusReport(DP_Anchor* anchor) {
  if (anchor == nullptr || anchor->pNoDataSE == nullptr) return;
  SourceEntry* source = anchor->pNoDataSE;
  xdpudp::MergeNoDataRecords();
  // The link is not ready or busy while the source is not Active: the node is skipped.
  auto rows = xdpudp::NoDataReportRows(
      [source] { return QAVP_CheckSourceState(source, QAVP_Active) != 0; });
  for (const xdpudp::NoDataRow& row : rows) {
    BSS1_GetLock(&source->SourceAttrLock);
    AttributeEntry* node = source->pATR;
    AttributeEntry* second = node != nullptr ? node->pNext : nullptr;
    AttributeEntry* tables = second != nullptr ? second->pNext : nullptr;
    SetText(node, row.node);
    SetText(second, row.second);
    SetText(tables, row.tables);
    source->DataSequence = row.control;
    BSS1_ReleaseLock(&source->SourceAttrLock);
    QAVP_UpdateSourceEntryState(source, QAVP_Output);
    xdpudp::QueueAndWaitForLink(anchor, source->pOwnTask, source);
  }
}
