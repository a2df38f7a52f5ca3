// Table managers and the request base of the data provider's tables.
#include "gnxhost_runtime/generic_agent.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gnxhost_runtime/trace.h"
#include "qfn/bytes.h"
#include "qgn/remote_manager.h"

namespace gnxhost {

GenericAgentManager::GenericAgentManager(const char* application, const char* table,
                                         AttributeGroupMeta* meta, RequestFactory factory)
    : TableManager(application, table), meta_(meta), factory_(std::move(factory)) {}

// The timer thread's pass may be sampling this table through its factory and metadata.
GenericAgentManager::~GenericAgentManager() { retireTimer(); }

vexo* GenericAgentManager::CreateRequest(StartDetail start, ContextInfo* context) {
  return factory_ ? factory_(std::move(start), context, this) : nullptr;
}

GenericAgentManager* newGenericAgent(const char* application, const char* table,
                                     AttributeGroupMeta* meta, RequestFactory factory) {
  GNX_TRACE_FUNCTION();
  if (application == nullptr || table == nullptr || meta == nullptr) {
    GNX_TRACE(trace::kError, "Missing applName or table name");
    return nullptr;
  }
  auto manager = std::make_unique<GenericAgentManager>(application, table, meta, std::move(factory));
  int status = RemoteManager::RegisterClassA(manager.get());
  GNX_TRACE(trace::kState, "RemoteManager::RegisterClass returned status=%d", status);
  GenericAgentManager* result = manager.get();
  meta->setTableManager(std::move(manager));
  return result;
}

void dumpRow(const AttributeGroupMeta& meta, const char* row, int32_t row_size) {
  GNX_TRACE_BLOCK();
  GNX_TRACE_ALWAYS("Row: {\n");
  for (int32_t i = 0; i < meta.getNumColumns(); ++i) {
    const AttributeDescription& c = *meta.getAttribute(i);
    if (c.offset < 0 || c.length <= 0 || c.offset + c.length > row_size) continue;
    if (c.type == 0 && c.length == 4)
      GNX_TRACE_ALWAYS("  %s=%d\n", c.name.c_str(),
                       static_cast<int32_t>(qfn::LoadLE32(reinterpret_cast<const uint8_t*>(row + c.offset))));
    else if (c.type == 1 || c.type == 2)
      GNX_TRACE_ALWAYS("  %s=%.*s\n", c.name.c_str(), c.length, row + c.offset);
    else if (c.type == 6 && c.length == 8)
      GNX_TRACE_ALWAYS(
          "  %s=%lld\n", c.name.c_str(),
          static_cast<long long>(qfn::LoadLE64(reinterpret_cast<const uint8_t*>(row + c.offset))));
  }
  GNX_TRACE_ALWAYS("}\n");
}

int GenericAgentManager::EventArrived(char* row, int32_t row_size) {
  GNX_TRACE_FUNCTION();
  RemoteManager* remote = RemoteManager::GetManager();
  if (remote == nullptr) {
    GNX_TRACE(trace::kError, "Error: RemoteManager pointer was NULL.\n");
    return 1;
  }
  if (meta_ == nullptr) {
    GNX_TRACE(trace::kError, "Error: _coInfo was NULL.\n");
    remote->Drop();
    return 1;
  }
  int result = 0;
  TableManager* found = remote->FindTableManager(meta_->getApplicationName(), meta_->getTableName());
  if (auto* table = dynamic_cast<GenericAgentManager*>(found)) {
    if (GNX_TRACE_ON(trace::kRowDump)) dumpRow(*meta_, row, row_size);
    result = table->AddDataToEvent(row, row_size);
  }
  remote->Drop();
  return result;
}

int GenericAgentManager::AddDataToEvent(char* row, int32_t row_size) {
  int last = 0;
  lock();
  VexoListIter requests(EventList());
  while (vexo* listed = requests.Next()) {
    vexo* request = vexo::UseHandle(listed->Handle());
    if (request == nullptr) continue;
    if (auto* agent = dynamic_cast<GenericAgentBase*>(request)) {
      agent->AddData(row, row_size);
      int status = agent->Dispatch();
      if (status != 0) last = status;
      agent->ClearCount();
    }
    request->Drop();
  }
  unlock();
  return last;
}

// ---- the request base -------------------------------------------------------------------

GenericAgentBase::GenericAgentBase(StartDetail start, ContextInfo* context,
                                   GenericAgentManager* manager)
    : vexo(std::move(start), context, manager), manager_(manager) {
  GNX_TRACE_BLOCK();
  AttributeGroupMeta* meta = metadata();
  if (meta != nullptr) {
    SetRowSize(static_cast<unsigned long>(meta->getRowSize()));
    SetAllocationDefault(10);
    GNX_TRACE(trace::kState, "coInfo @%p: RowSize=%d for Application<%s> Table<%s>\n",
              static_cast<void*>(meta), meta->getRowSize(), meta->getApplicationName(), meta->getTableName());
    return;
  }
  if (manager != nullptr) GNX_TRACE(trace::kState, "Note: userDataInfo object not yet created.\n");
  else GNX_TRACE(trace::kError, "Warning: GenericAgentManager pointer was NULL.\n");
  SetRowSize(0);
  SetAllocationDefault(1);
}

void GenericAgentBase::PrintSelf() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("GenericAgentBase @%p <%u,%u>\n", static_cast<void*>(this), static_cast<unsigned>(Handle()),
                   static_cast<unsigned>(ProxyRequest()));
  GNX_TRACE_ALWAYS("\t::appl=%s,table=%s,interval=%d,samptype=%d\n", ApplicationName(), TableName(),
                   _get_interval(), static_cast<int>(_get_sampletype()));
  DumpThresholds();
}

int GenericAgentBase::NumColumns() {
  GNX_TRACE_BLOCK();
  AttributeGroupMeta* meta = metadata();
  if (meta == nullptr) {
    GNX_TRACE(trace::kError, "Error: coInfo not set for application <%s> table <%s>\n", ApplicationName(),
              TableName());
    return 0;
  }
  return meta->getNumColumns();
}

IntfDtype frameworkColumnType(int32_t type, int32_t length) {
  if (type == 1) return IntfUtf8;
  if (type == 2) return IntfChar;
  if (length == 2) return IntfShort;
  if (length == 8) return IntfUser;
  return IntfLong;
}

int GenericAgentBase::GetColumnInfo(ColumnInfo* info, int index) {
  GNX_TRACE_BLOCK();
  AttributeGroupMeta* meta = metadata();
  if (meta == nullptr) {
    GNX_TRACE(trace::kError, "Error: coInfo not set.\n");
    return kBadColumnStatus;
  }
  if (index < 0 || index >= meta->getNumColumns()) {
    GNX_TRACE(trace::kError, "Error: colno %d is invalid\n", index);
    return kBadColumnStatus;
  }
  const AttributeDescription& c = *meta->getAttribute(index);
  GNX_TRACE(trace::kState, "Checking attrType %d\n", c.type);
  info->name = c.name.c_str();
  info->type = frameworkColumnType(c.type, c.length);
  info->length = static_cast<int16_t>(c.length);
  info->offset = static_cast<int16_t>(c.offset);
  GNX_TRACE(trace::kState, "Column %s: offset %d, length %d, type %d\n", info->name, info->offset,
            info->length, info->type);
  return 0;
}

int isException64(_IntfOper op, int64_t value, const char* threshold) {
  if (threshold == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  long long limit = std::strtoll(threshold, &end, 10);
  if (end == threshold || errno == ERANGE) return 0;  // not a 64-bit number: never met
  switch (op) {
    case IntfEQ: return value == limit;
    case IntfNE: return value != limit;
    case IntfGE: return value >= limit;
    case IntfLE: return value <= limit;
    case IntfLT: return value < limit;
    case IntfGT: return value > limit;
  }
  return 0;
}

int GenericAgentBase::ColumnIsException(char* row, const char* column, _IntfOper op, const char* value) {
  GNX_TRACE_BLOCK();
  if (column == nullptr) return 0;
  GNX_TRACE(trace::kDetail, "column<%s> oper<%d>\n", column, static_cast<int>(op));
  if (manager_ == nullptr) {
    GNX_TRACE(trace::kError, "Warning: _tblMgr not set.\n");
    return 0;
  }
  AttributeGroupMeta* meta = metadata();
  if (meta == nullptr) {
    GNX_TRACE(trace::kError, "Warning: coInfo cannot be resolved.\n");
    return 0;
  }
  int32_t offset = 0, length = 0, type = 0;
  if (!meta->columnInfo(column, &offset, &length, &type)) return 0;
  if (offset < 0 || length <= 0 || offset + length > meta->getRowSize()) return 0;
  const char* field = row + offset;
  const auto* bytes = reinterpret_cast<const uint8_t*>(field);
  switch (type) {
    case 1:
    case 2:
      GNX_TRACE(trace::kDetail, "string value comparison for value %.*s", length, field);
      return vexo::IsException(op, field, value, length);
    case 6:
    case 7:
    case 8:
    case 9: {
      if (length != 8) return 0;
      auto v = static_cast<int64_t>(qfn::LoadLE64(bytes));
      GNX_TRACE(trace::kDetail, "64 bit integer comparison value=%lld", static_cast<long long>(v));
      return isException64(op, v, value);
    }
    case 0:
    case 3:
    case 4:
    case 5: {
      int32_t v;
      if (length == 2) v = static_cast<int16_t>(qfn::LoadLE16(bytes));
      else if (length >= 4) v = static_cast<int32_t>(qfn::LoadLE32(bytes));
      else return 0;
      GNX_TRACE(trace::kDetail, "integer value comparison for value %d", v);
      return vexo::IsException(op, v, value);
    }
    default:
      return 0;
  }
}

}  // namespace gnxhost
