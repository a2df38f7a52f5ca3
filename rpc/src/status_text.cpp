// Status texts: the table lookup, the formatted text, the reporting helper
// that every failure passes through, and the cleanup-frame result routine.
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "status_table.h"

namespace {

const qrp::StatusRow& Find(status__t status) {
  for (unsigned i = 0; i < qrp::kStatusRows; ++i)
    if (qrp::kStatusTable[i].code == status) return qrp::kStatusTable[i];
  return qrp::kStatusTable[qrp::kStatusRows];
}

void BoundedCopy(char* out, uint32_t capacity, const char* text) {
  if (out != nullptr && capacity > 0) strncpy(out, text, capacity);
}

}  // namespace

extern "C" char* error__c_get_text(status__t status, char* module, uint32_t module_capacity,
                                   char* name, uint32_t name_capacity, char* text,
                                   uint32_t text_capacity) {
  const qrp::StatusRow& row = Find(status);
  BoundedCopy(module, module_capacity, "rpx");
  BoundedCopy(name, name_capacity, row.name);
  BoundedCopy(text, text_capacity, row.text);
  return text;
}

extern "C" char* error__c_text(status__t status, char* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return buffer;
  char module[100], name[100], text[100];
  error__c_get_text(status, module, sizeof module, name, sizeof name, text, sizeof text);
  module[99] = name[99] = text[99] = '\0';
  unsigned long code = status;
  if (module[0] == '\0') {
    snprintf(buffer, capacity, "status=%lx", code);
  } else if (name[0] == '\0') {
    snprintf(buffer, capacity, "status=%lx, %s", code, module);
  } else if (text[0] == '\0') {
    snprintf(buffer, capacity, "status=%lx, %s/%s", code, module, name);
  } else {
    snprintf(buffer, capacity, "status=%lx, \"%s\", %s/%s", code, text, module, name);
  }
  return buffer;
}

extern "C" status__t QRP0_Code(RAS1_EPB* block, int line, status__t status) {
  static RAS1_EPB unit = {"QRP0_Code", "qrp0cod", "QRP", 0, 0};
  if (RAS1_Sync(&unit) & RAS1_ERROR) {
    char text[512];
    RAS1_Printf(block, line, "%s\n", error__c_text(status, text, sizeof text));
  }
  return status;
}

extern "C" status__t pfm___cleanup(uint32_t value, void*) {
  // Faults are exceptions here: a frame is "set" on the first evaluation and
  // the value coming back is the fault's status.
  if (value == 0) return PFM1_STATUS_FRAMESET;
  return value == PFM1_STATUS_ZERO ? 0 : value;
}
