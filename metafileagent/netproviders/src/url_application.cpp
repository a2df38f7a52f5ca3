// The Internet application of URL monitoring: the tables Managed_URL and URL_Objects,
// defined by the engine itself, registered and brought online.
#include "xdpudp/url_application.h"

#include <cstring>
#include <string>

#include "url_settings.h"
#include "url_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB application_trace = {"url_application", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kApplicationName = "Internet";
constexpr const char* kApplicationCode = "QWB";
constexpr const char* kCounterSize = "99999999";
constexpr int kRegistrationFailedMessage = 86;
constexpr int kObjectsTTLfactor = 50;

struct AttributeDefinition {
  const char* name;
  const char* type;
  bool unicode;  // "U" in place of "D" with globalization
  const char* size;
  bool key;
  bool atomic;
  const char* help;
};

constexpr const char* kURLhelp = "The target managed URL. You must use the format, http://.";

constexpr AttributeDefinition kManagedURLattributes[] = {
    {"URL", "D", true, "1024", true, true, kURLhelp},
    {"Status", "D", false, "64", false, false, "The current managed URL status."},
    {"Status_Timestamp", "D", false, "32", false, false,
     "The time when the current managed URL status was last taken."},
    {"Page_Title", "D", true, "256", false, false, "The page title of the received URL page."},
    {"Page_Size", "C", false, kCounterSize, false, false,
     "The page size, in bytes, of the received URL page."},
    {"Current_Response_Time", "C", false, kCounterSize, false, false,
     "The current observed managed URL response time in milliseconds."},
    {"Maximum_Response_Time", "C", false, kCounterSize, false, false,
     "The maximum observed managed URL response time in milliseconds."},
    {"Average_Response_Time", "C", false, kCounterSize, false, false,
     "The average observed managed URL response time in milliseconds."},
    {"Page_Objects", "C", false, kCounterSize, false, false,
     "The total number of additional objects associated with the monitored page."},
    {"Total_Object_Size", "C", false, kCounterSize, false, false,
     "The total number of bytes downloaded for the associated page objects."},
    {"User_Name", "D", true, "32", true, false,
     "The user ID that initiated monitoring for this URL."},
    {"URL_Alias", "D", true, "32", false, false, "The user-specified alias for the URL."},
    {"ISP_Name", "D", false, "64", false, false, "The Internet Service Provider name."},
    {"Server_Type", "D", false, "64", false, false,
     "The type of Web server used at the target URL Web site."},
    {"Total_Samples_Taken", "C", false, kCounterSize, false, false,
     "The total number of samples taken for this URL since monitoring began."},
    {"Status_Interval", "C", false, kCounterSize, false, false,
     "The elapsed time, in seconds, between status checks of the target URL."},
    {"HTTP_Version", "D", false, "8", false, false,
     "The HTTP version of the Web server for the target URL Web site."},
};

constexpr AttributeDefinition kURLobjectsAttributes[] = {
    {"URL", "D", true, "1024", true, true, kURLhelp},
    {"Object_Name", "D", true, "1024", true, false,
     "The name of the page object within the target URL."},
    {"Object_Size", "C", false, kCounterSize, false, false,
     "The size of the page object within the target URL."},
};

template <size_t N>
SourceEntry* BuildTable(DP_Anchor* anchor, ApplicationEntry* application, const char* name,
                        const std::string& ttl, const char* help,
                        const AttributeDefinition (&definitions)[N]) {
  TableEntry* table =
      QAVP_InitializeTableEntry(application, name, "K", ttl.c_str(), help, anchor->DPtype);
  SourceEntry* source = table != nullptr ? QAVP_InitializeSourceEntry(anchor, table, "BASE",
                                                                      nullptr, nullptr, nullptr)
                                         : nullptr;
  bool made = source != nullptr;
  for (size_t i = 0; made && i < N; ++i) {
    const AttributeDefinition& d = definitions[i];
    std::string type = d.unicode && anchor->GlobalizationEnabled != 0 ? "U" : d.type;
    made = QAVP_InitializeAttrEntry(anchor, source, d.name, type.data(), d.size, d.key ? 1 : 0,
                                    d.atomic ? 1 : 0, d.help, nullptr) != nullptr;
  }
  if (!made) {
    URL_TRACE(application_trace,
              "*** Failed to initialize control blocks for Application <%s> Table <%s>\n",
              application->ApplName, name);
    return nullptr;
  }
  table->AttrCount = table->VisibleAttrCount = table->PlainAttrCount = static_cast<int16_t>(N);
  source->BuiltInSource = 1;
  return source;
}

void SetNodeName(SourceEntry* source, const std::string& node) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(node.size() + 1)));
  if (copy == nullptr) return;
  memcpy(copy, node.c_str(), node.size() + 1);
  QAV0_FreeStorage(&source->pSourceNodeName);
  source->pSourceNodeName = copy;
}

}  // namespace

int QAVP_DefineHTTPapplication(DP_Anchor* anchor) {
  if (anchor == nullptr) return 0;
  ProcessEntry* urlTask = QAVP_InitializeProcessEntry(anchor);
  ProcessEntry* objectTask = QAVP_InitializeProcessEntry(anchor);
  int64_t ttl = xdpudp::url_settings::Read(xdpudp::url_settings::kSampleTTL);
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(
      anchor, kApplicationName, 1, "Internet management system application.");
  SourceEntry* urls = nullptr;
  SourceEntry* objects = nullptr;
  if (application != nullptr) {
    static_assert(sizeof application->ProductCode > 3, "the application code has three characters");
    memcpy(application->ProductCode, kApplicationCode, 4);
    urls = BuildTable(anchor, application, "Managed_URL", std::to_string(ttl),
                      "The Web URL report contains current status and response time for the "
                      "monitored URL.",
                      kManagedURLattributes);
    if (urls != nullptr)
      objects =
          BuildTable(anchor, application, "URL_Objects", std::to_string(ttl * kObjectsTTLfactor),
                     "The URL Object report contains object names and sizes found on the "
                     "URL page.",
                     kURLobjectsAttributes);
  } else {
    URL_TRACE(application_trace,
              "*** Failed to initialize ApplicationEntry control block for Application <%s>\n",
              kApplicationName);
  }
  if (objects == nullptr) {
    if (application != nullptr) QAVP_ReleaseApplResources(anchor, application, 1);
    QAVP_ReleaseProcessResources(nullptr, urlTask);
    QAVP_ReleaseProcessResources(nullptr, objectTask);
    return 0;
  }
  if (const char* geo = xdpudp::url_settings::Read(xdpudp::url_settings::kGeoLocation);
      geo != nullptr && geo[0] != '\0') {
    std::string node = urls->pSourceNodeName != nullptr ? urls->pSourceNodeName : "";
    SetNodeName(urls, node + "@" + geo);
  }
  if (urls->pSourceNodeName != nullptr) SetNodeName(objects, urls->pSourceNodeName);

  urls->pOwnTask = urlTask;
  QAVP_UpdateSourceEntryState(urls, QAVP_Register);
  QAVP_QueueAndWaitDCHstatus(anchor, urlTask, urls);
  if (urls->SourceState != QAVP_Ready && urls->SourceState != QAVP_Pending) {
    if (urls->SourceState != QAVP_Register) {
      URL_TRACE(application_trace, "*** dp_register failed for HTTP application\n");
      urls->pOwnTask = nullptr;
      QAVP_ReleaseApplResources(anchor, application, 1);
      QAVP_ReleaseProcessResources(nullptr, urlTask);
      QAVP_ReleaseProcessResources(nullptr, objectTask);
      QAVP_DisplayValidationMessage(kRegistrationFailedMessage, nullptr);
      return 0;
    }
    QAVP_UpdateSourceEntryState(urls, QAVP_Ready);
    QAVP_ReleaseApplGroupHelp(application);
  }
  if (urls->SourceState == QAVP_Ready) {
    QAVP_QueueAndWaitDCHstatus(anchor, urlTask, urls);
    anchor->pHttpSE = urls;
  } else {
    URL_TRACE(application_trace, ">>> HTTP Managed URL application online delayed\n");
  }
  objects->pOwnTask = objectTask;
  if (objects->SourceState == QAVP_Ready) {
    QAVP_QueueAndWaitDCHstatus(anchor, objectTask, objects);
    anchor->pHttpObjSE = objects;
  } else {
    URL_TRACE(application_trace, ">>> HTTP URL Object application online delayed\n");
  }
  return 1;
}
