// Record reading of the network name and node community files.
#include "config_records.h"

#include <cstring>

#include "xdpudp/snmp_name_files.h"
#include "xdpudp/text_records.h"

namespace xdpudp::snmp {

int ReadConfigRecord(FILE* file, std::string* record) {
  // Room for the record, its line end ("\r\n") and the terminator.
  char buffer[QAVP_SNMP_FILE_RECORD_SIZE + 3];
  record->clear();
  bool tooLong = false;
  bool any = false;
  while (QAV0_fgets(buffer, sizeof buffer, file) != nullptr) {
    any = true;
    size_t length = strlen(buffer);
    bool ended = length > 0 && buffer[length - 1] == '\n';
    if (!tooLong) record->append(buffer, length);
    if (record->size() > QAVP_SNMP_FILE_RECORD_SIZE + 2) tooLong = true;
    if (ended) break;
  }
  if (!any) return 0;
  while (!record->empty() && (record->back() == '\n' || record->back() == '\r')) record->pop_back();
  if (tooLong || record->size() > QAVP_SNMP_FILE_RECORD_SIZE) {
    record->clear();
    return -1;
  }
  size_t first = record->find_first_not_of(' ');
  record->erase(0, first == std::string::npos ? record->size() : first);
  return 1;
}

bool SkippedRecord(const std::string& record) { return record.empty() || record[0] == '*'; }

}  // namespace xdpudp::snmp
