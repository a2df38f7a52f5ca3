// The decoders of dp_register and dp_online for the in-process data collector.
#include "xdpudp/host_decoders.h"

#include <exception>

#include "request_fields.h"
#include "rows_trace.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB decoders_trace = {"host_decoders", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kApplicationNameLimit = 20;
constexpr size_t kTableNameLimit = 32;
constexpr size_t kSourceNameLimit = 32;

// The fields of one table group after its name, in order, with the note of each.
struct GroupField {
  int32_t id;
  const char* missing;
};
constexpr GroupField kTableGroup[] = {
    {QAVP_FIELD_HELP_TEXT, "Note: DCH_helpText missing, received dataType: %d\n"},
    {QAVP_FIELD_ATTRIBUTES_TYPE, "Note: DCH_attributesType missing, received dataType: %d\n"},
    {QAVP_FIELD_TTL, "Note: DCH_TTL missing, received dataType: %d\n"},
    {QAVP_FIELD_DP_TYPE, "Note: DCH_dpType missing, received dataType: %d\n"},
    {QAVP_FIELD_CLEAR_VALUES, "Note: DCH_clearValues missing, received dataType: %d\n"},
    {QAVP_FIELD_ATTR_REGISTER, "Note: DCH_attrRegister missing, received dataType: %d\n"},
};

void CallbackBanner(const char* kind, const char* what) {
  ROWS_ERROR(decoders_trace,
             "*******************************************************************\n");
  ROWS_ERROR(decoders_trace, "***** %s Callback Execution Exception Handler           *****\n",
             kind);
  ROWS_ERROR(decoders_trace, "***** %s Callback Function - %s *****\n", kind, what);
  ROWS_ERROR(decoders_trace,
             "*******************************************************************\n");
}

}  // namespace

int QAVP_ExtractdpRegister(DCHcomm* /*comm*/, uint8_t* message, int32_t size, uint8_t* position) {
  xdpudp::RequestFields fields(message, size, position);
  char name[kTableNameLimit + 1];
  if (!fields.TakeText(QAVP_FIELD_APPL_NAME, name, kApplicationNameLimit)) {
    ROWS_ERROR(decoders_trace, "Error: dataType of DCH_applName missing: %d\n", fields.NextId());
    return 1;
  }
  if (!fields.Skip(QAVP_FIELD_HELP_TEXT)) {
    ROWS_ERROR(decoders_trace, "Error: DCH_helpText missing, received dataType: %d\n",
               fields.NextId());
    return 1;
  }
  while (fields.TakeText(QAVP_FIELD_TABLE_NAME, name, kTableNameLimit)) {
    for (const GroupField& field : kTableGroup) {
      if (!fields.Skip(field.id)) {
        ROWS_ERROR(decoders_trace, field.missing, fields.NextId());
        return 1;
      }
    }
  }
  return 0;
}

int QAVP_ExtractdpOnline(DCHcomm* comm, uint8_t* message, int32_t size, uint8_t* position) {
  xdpudp::RequestFields fields(message, size, position);
  char application[kApplicationNameLimit + 1];
  char table[kTableNameLimit + 1];
  char source[kSourceNameLimit + 1];
  if (!fields.TakeText(QAVP_FIELD_APPL_NAME, application, kApplicationNameLimit)) {
    ROWS_ERROR(decoders_trace, "Error: dataType of DCH_applName missing: %d\n", fields.NextId());
    return 1;
  }
  if (!fields.TakeText(QAVP_FIELD_TABLE_NAME, table, kTableNameLimit)) {
    ROWS_ERROR(decoders_trace, "Error: dataType of DCH_attrGroup missing: %d\n", fields.NextId());
    return 1;
  }
  if (!fields.TakeText(QAVP_FIELD_SOURCE_NAME, source, kSourceNameLimit)) return 0;
  xdpudp::HostCallScope call(comm);
  QAVP_StatusCallbackRoutine routine = comm != nullptr ? comm->pStatusCallbackFunc.load() : nullptr;
  if (routine != nullptr) QAVP_PerformStatusCallback(routine, application, table, source, 1);
  return 0;
}

int QAVP_PerformStatusCallback(QAVP_StatusCallbackRoutine routine, const char* application,
                               const char* table, const char* source, int status) {
  try {
    routine(application, table, source, status);
    return 1;
  } catch (const std::exception& error) {
    CallbackBanner("Status", error.what());
  } catch (...) {
    CallbackBanner("Status", "EXCEPTION Code: -1");
  }
  return 0;
}

int QAVP_PerformDataCallback(QAVP_DataCallbackRoutine routine, const char* application,
                             const char* table, const char* source, const char* description,
                             const QAVP_AttributePair* pairs, int count) {
  try {
    routine(application, table, source, description, pairs, count);
    return 1;
  } catch (const std::exception& error) {
    CallbackBanner("Data", error.what());
  } catch (...) {
    CallbackBanner("Data", "EXCEPTION Code: -1");
  }
  return 0;
}
