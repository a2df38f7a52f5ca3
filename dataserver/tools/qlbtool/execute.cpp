#include "execute.h"

#include <cstring>
#include <memory>
#include <new>

#include "notify_wait.h"
#include "output.h"
#include "qlbcore/cursor.h"
#include "qlbcore/notify.h"
#include "qlbcore/request.h"
#include "sql1_calls.h"
#include "values.h"

namespace qlbtool {

namespace {

constexpr int32_t kEndOfData = 514;
constexpr int32_t kAlreadyOpen = 517;
constexpr int32_t kNoStorage = 1000;
constexpr int kSelect = 1;

bool Accepted(int32_t status) { return status == 0 || status == kAlreadyOpen; }

bool IsIn(int type, std::initializer_list<int> types) {
  for (int t : types)
    if (t == type) return true;
  return false;
}

void PrintRowCount(DriverContext& ctx, int sample, int plan, int rows) {
  const bool samples = ctx.repeat > 1;
  const bool plans = ctx.planCount > 1;
  if (!samples && !plans)
    Message(ctx, "Row Count: %d", rows);
  else if (!samples)
    Message(ctx, "Rowset %d Row Count: %d", plan + 1, rows);
  else if (!plans)
    Message(ctx, "SAMPLE %d Row Count: %d", sample, rows);
  else
    Message(ctx, "SAMPLE %d Plan %d Row Count: %d", sample, plan + 1, rows);
}

// Fetches and prints the rows of every SELECT plan of the request. A plan whose rows could
// not all be fetched counts as an error: the rows it lost are not a success.
void FetchPlans(DriverContext& ctx, int sample) {
  PlanTable& table = *ctx.planTable;
  for (int p = 0; p < ctx.planCount; ++p) {
    if (table.types[p] != kSelect) continue;
    if (ctx.planCount > 1) Message(ctx, "Rowset %d:", p + 1);
    SQL1_Sqlda* output = nullptr;
    int32_t status = GetOutputSqlda(table.cursors[p], &output);
    if (status != 0 || output == nullptr) {
      Message(ctx, "SQL1_GetOutputSQLDA status = %d", status);
      ++ctx.errors;
      continue;
    }
    int rows = 0;
    while ((status = FetchRow(table.cursors[p])) == 0) {
      std::string line;
      for (uint16_t i = 0; i < output->header.sqld; ++i) {
        SQL1_Sqlvar& var = output->sqlvar[i];
        if (var.columnLength < var.sqllen) var.sqllen = var.columnLength;
        line += FormatColumn({var.sqltype, var.sqllen, var.columnLength, var.sqldata},
                             ctx.singleColumn == -1);
      }
      Print(ctx, "%s  \n", line.c_str());
      ++rows;
    }
    if (status != kEndOfData) {
      Message(ctx, "SQL1_Fetch status = %d\n", status);
      ++ctx.errors;
    } else {
      PrintRowCount(ctx, sample, p, rows);
    }
  }
}

int32_t DropPlans(const SQL1_HANDLE* plans, int count, DriverContext& ctx) {
  int32_t status = 0;
  for (int p = 0; p < count; ++p) {
    const int32_t dropped = DropObject(plans[p]);
    if (dropped != 0) {
      Message(ctx, "SQL1_Drop (plan) status = %d", dropped);
      status = dropped;
    }
  }
  return status;
}

// The samples of one request (steps 9 to 12 of the execution).
void RunSamples(DriverContext& ctx, const SQL1_HANDLE& request, EventBlock* event) {
  SQL1_Sqlda* input = nullptr;
  int32_t status = GetInputSqlda(request, &input);
  if (status != 0) {
    Message(ctx, "SQL1_GetInputSQLDA status = %d", status);
  } else {
    for (int j = 1; j <= ctx.repeat && !TerminalStatus(status); ++j) {
      if (status != 0) {
        ++ctx.errors;
        status = 0;
      }
      ctx.sampleIndex = static_cast<uint16_t>(j);
      if (ctx.repeat > 1) Message(ctx, "SAMPLE %d:", j);
      if (ctx.markers > 0 && input != nullptr && BindParameters(ctx, input) != 0) continue;
      status = OpenRequest(request);
      if (!Accepted(status)) {
        Message(ctx, "SQL1_OpenRequest status = %d", status);
        continue;
      }
      if (event != nullptr) {
        event->waitError = 0;
        status = WaitForNotification(ctx, *event);
      }
      if (!Accepted(status) || (event != nullptr && event->waitError == kWaitTimedOut)) {
        if (event != nullptr && event->waitError == kWaitTimedOut)
          Message(ctx, "Asynch. notify Time Out");
        else
          Message(ctx, "Asynch. notify Open Error = %d", status);
        // Only the wait without a suppress timeout was meant to be woken.
        if (status == 0 && ctx.suppress <= 0) status = kWaitTimedOut;
        continue;
      }
      FetchPlans(ctx, j);
      status = CloseRequest(request);
      if (status != 0) Message(ctx, "SQL1_CloseRequest status = %d", status);
    }
  }
  int32_t dropStatus = DropObject(request);
  if (dropStatus != 0) Message(ctx, "SQL1_Drop (request) status = %d", dropStatus);
  const int32_t planStatus = DropPlans(ctx.planTable->plans, ctx.planCount, ctx);
  if (planStatus != 0) dropStatus = planStatus;
  if (status == 0) status = dropStatus;
  if (status != 0) ++ctx.errors;
}

}  // namespace

bool TerminalStatus(int32_t status) {
  return IsIn(status, {150, 151, 152, 155, 157, 158, 159, 175, 176, 177}) ||
         (status >= 162 && status <= 167) || (status >= 181 && status <= 185);
}

int32_t BindParameters(DriverContext& ctx, SQL1_Sqlda* input) {
  // Markers without any $PARMS set bind as an empty set.
  ParameterSet empty;
  ParameterSet* set = &empty;
  if (!ctx.sets.empty()) {
    ++ctx.lastSet;
    if (ctx.lastSet >= static_cast<int>(ctx.sets.size())) {
      Message(ctx, "Parameter set(s) are being reused ... ");
      ctx.lastSet = 0;
    }
    auto at = ctx.sets.begin();
    std::advance(at, ctx.lastSet);
    set = &*at;
  }
  int32_t result = 0;
  size_t next = 0;
  for (uint16_t i = 0; i < input->header.sqld; ++i) {
    SQL1_Sqlvar& var = input->sqlvar[i];
    const int type = var.sqltype;
    const int maxLength = var.columnLength;
    if (var.sqlind != nullptr) *var.sqlind = 0;
    if (next >= set->size()) {
      if (NullableType(type) && var.sqlind != nullptr) {
        *var.sqlind = -1;
      } else {
        Message(ctx, "Suppled $PARMS values fewer than parm markers");
        result = 5;
      }
      continue;
    }
    ParameterValue& value = (*set)[next++];
    if (!value.isConverted) {
      value.isConverted = true;
      if (value.kind != ValueKind::kString) {
        const int32_t converted =
            ConvertParameterValue(value.text, value.converted, type, maxLength);
        if (converted == kValueTruncated) {
          Message(ctx, "Parameter value \"%s\" is being truncated to %d bytes", value.text.c_str(),
                  value.kind == ValueKind::kHex && maxLength > 7 ? 8 : maxLength);
        } else if (converted != 0) {
          Message(ctx, "Parameter value \"%s\" is wrong for target data type %d",
                  value.text.c_str(), type);
          return converted;
        }
      }
    }
    if (value.kind == ValueKind::kHex) {
      int length = (static_cast<int>(value.text.size()) - 1) / 2;
      if (length > 8) length = 8;
      if (IsIn(type, {448, 449, 1010, 1011, 1018, 1019})) {
        var.sqldata = value.converted;
        var.sqllen = static_cast<uint16_t>(maxLength < length ? maxLength : length);
      } else if (type == 1008) {
        if (var.sqldata != nullptr) {
          std::memset(var.sqldata, 0, static_cast<size_t>(maxLength));
          std::memcpy(var.sqldata, value.converted,
                      static_cast<size_t>(maxLength < length ? maxLength : length));
        }
      } else {
        var.sqldata = value.converted;
        var.sqllen = static_cast<uint16_t>(maxLength);
      }
      continue;
    }
    if (IsIn(type, {2, 3, 4, 6, 496, 497, 500, 501, 1004})) {
      if (value.kind != ValueKind::kInteger) {
        Message(ctx, "Parameter value \"%s\" for SQL type %d must be integer or hex",
                value.text.c_str(), type);
        return 1;
      }
      var.sqldata = value.converted;
      var.sqllen = static_cast<uint16_t>(maxLength);
    } else if (IsIn(type, {448, 449, 452, 453, 1010, 1011, 1014, 1015, 1018, 1019, 1022, 1023})) {
      if (value.kind != ValueKind::kString) {
        Message(ctx, "Parameter value \"%s\" for SQL type %d must be character or hex",
                value.text.c_str(), type);
        return 1;
      }
      var.sqldata = reinterpret_cast<unsigned char*>(value.text.data());
      var.sqllen = static_cast<uint16_t>(value.text.size());
    } else if (type == 1008) {
      if (value.kind != ValueKind::kString) {
        Message(ctx, "Parameter value \"%s\" for SQL type %d must be string or hex",
                value.text.c_str(), type);
        return 1;
      }
      if (var.sqldata != nullptr) {
        std::memset(var.sqldata, 0, static_cast<size_t>(maxLength));
        std::memcpy(
            var.sqldata, value.text.data(),
            value.text.size() < static_cast<size_t>(maxLength) ? value.text.size() : maxLength);
      }
    } else {
      Message(ctx, "SQL data type %d not supported or can take only a hex value", type);
      result = 5;
    }
  }
  return result;
}

int32_t ExecuteStatement(DriverContext& ctx, const char* text, size_t length) {
  PlanTable& table = *ctx.planTable;
  const int i = ctx.planIndex;
  const int n = ctx.planCount;
  Print(ctx, "  \n");
  if (ctx.markers > 0 && ctx.repeat < ctx.setCount) {
    ctx.repeat = static_cast<uint16_t>(ctx.setCount);
    Message(ctx, "Sample count increased to %d to equal parm marker sets", ctx.repeat);
  }
  if (!ctx.fewer) {
    const std::string statement(text, length);
    table.plans[i] = SQL1_HANDLE{};
    table.prepareStatus[i] = PreparePlan(ctx.path, statement.c_str(), &table.plans[i]);
    table.types[i] = ctx.statementType;
  } else {
    Message(ctx, "Fewer SQL statements were supplied than expected");
  }
  if (table.prepareStatus[i] != 0) {
    Message(ctx, "SQL1_CreateAccessPlan status = %d", table.prepareStatus[i]);
    return table.prepareStatus[i];
  }
  if (i + 1 < n) return 0;

  // The request, from every plan prepared for it.
  std::unique_ptr<EventBlock> event;
  unsigned char notification[SQL1_NOTIFICATION_BLOCK_SIZE] = {};
  if (ctx.asynch) {
    event = std::make_unique<EventBlock>();
    event->ctx = &ctx;
    event->suppressed = ctx.suppress > 0;
    const int32_t kind = SQL1_NOTIFY_EXIT;
    const SQL1_ExitRoutine exit = &SampleReadyExit;
    const EventBlock* parameter = event.get();
    std::memcpy(notification + SQL1_NOTIFY_KIND, &kind, sizeof kind);
    std::memcpy(notification + SQL1_NOTIFY_TARGET, &exit, sizeof exit);
    std::memcpy(notification + SQL1_NOTIFY_PARAMETER, &parameter, sizeof parameter);
    Message(ctx, "QLBPUFI NOTIFYEXIT set at %p parm at %p", reinterpret_cast<void*>(exit),
            static_cast<const void*>(parameter));
  }
  struct {
    int32_t count;
    SQL1_AttributePair pairs[kMaxAttributes];
  } attributes{};
  attributes.count = ctx.attributeCount;
  std::memcpy(attributes.pairs, ctx.attributes, sizeof attributes.pairs);
  SQL1_HANDLE request{};
  for (SQL1_HANDLE& cursor : table.cursors) cursor = SQL1_HANDLE{};
  const int32_t created = CreateRequest(
      ctx.path, &request, static_cast<uint32_t>(ctx.interval), ctx.asynch ? notification : nullptr,
      static_cast<uint32_t>(n), table.plans, table.cursors,
      ctx.attributeCount > 0 ? reinterpret_cast<SQL1_AttributeList*>(&attributes) : nullptr);
  if (created != 0) {
    Message(ctx, "SQL1_CreateRequest status = %d", created);
    return created;
  }
  if (!ctx.noprint.load()) {
    PrintAlways(ctx, "/*********************************************/ \n");
    PrintAlways(ctx, "/********** Create Request Was Done **********/ \n");
    Message(ctx, "/*********************************************/");
  }
  if (ctx.setup) {
    PersistentRequest* entry = nullptr;
    try {
      ctx.persistent.push_back(
          PersistentRequest{request, {table.plans, table.plans + n}, ctx.setupId});
      entry = &ctx.persistent.back();
    } catch (const std::bad_alloc&) {
      entry = nullptr;
    }
    if (entry == nullptr) {
      Message(ctx, "No storage for persistent request list element");
      return kNoStorage;
    }
    Print(ctx, "Only request setup processing performed for this SQL \n");
    return 0;
  }
  RunSamples(ctx, request, event.get());
  return 0;
}

int32_t TeardownRequest(DriverContext& ctx, std::list<PersistentRequest>::iterator entry) {
  const int32_t dropped = DropObject(entry->request);
  if (dropped != 0) Message(ctx, "SQL1_Drop (request) status = %d", dropped);
  int32_t status = 0;
  for (const SQL1_HANDLE& plan : entry->plans) {
    status = DropObject(plan);
    if (status != 0) Message(ctx, "SQL1_Drop (plan) status = %d", status);
  }
  ctx.persistent.erase(entry);
  return status;
}

void DropPersistentRequests(DriverContext& ctx) {
  while (!ctx.persistent.empty()) TeardownRequest(ctx, ctx.persistent.begin());
}

}  // namespace qlbtool
