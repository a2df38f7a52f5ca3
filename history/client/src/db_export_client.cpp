/*
 * Keeps the target strings of a warehouse export and lays them out as the eight route parameters
 * that the base class puts into its create request.
 */
#include "db_export_client.h"

#include "qfn/ras1.h"

namespace qyslink {

JQDBExporterClient::JQDBExporterClient(JQExporterParameters* parameters)
    : JQDataExporterClient(2, parameters) {}

JQXCode JQDBExporterClient::specifyTarget(const char* dataSource, const char* targetUser,
                                          const char* thirdTarget, const char* object,
                                          const char* appl, const char* table) {
  // The first non-empty text wins: after "A", a later "B" or null changes nothing.
  auto keep = [](std::string& field, const char* text) {
    if (field.empty() && text != nullptr && *text != '\0') field = text;
  };
  keep(dataSource_, dataSource);
  keep(targetUser_, targetUser);
  keep(thirdTarget_, thirdTarget);
  JQDataExporterCommon::specifyTarget(object, appl, table);
  return 0;
}

JQXCode JQDBExporterClient::buildRouteParameters(std::vector<std::string>* strings) {
  // The options travel as signed decimal text, so 0x80000000 becomes "-2147483648"; without
  // parameters they are "0".
  uint32_t options = parameters_ ? parameters_->getOptions() : 0;
  *strings = {dataSource_,  targetUser_,   thirdTarget_,
              table_,       object_,       std::to_string(static_cast<int32_t>(options)),
              std::string(), std::string()};
  return 0;
}

JQXCode JQDBExporterClient::postServerInfo(uint32_t kind, uint32_t, uint16_t, uint16_t, uint32_t,
                                           uint32_t, uint32_t, const std::string& text) {
  RAS1_DECLARE("QYS");
  // Only the first post counts, even one that carries no text.
  if (serverInfoPosted_) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Server Info already posted for 0x%p",
                static_cast<void*>(this));
    return 0;
  }
  // The top bit of kind marks a post whose text is kept.
  if (kind & 0x80000000u) serverInformation_ = text.substr(0, 16);
  serverInfoPosted_ = true;
  return 0;
}

}  // namespace qyslink
