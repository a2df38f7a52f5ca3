// The values of a Managed_URL row: the Status text from the HTTP layer's status table,
// the response times of the sample set, and the attribute values of one URL and owner.
#include "xdpudp/url_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

#include "qwb/qwb.h"
#include "url_trace.h"
#include "xdpudp/model.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"

namespace {

RAS1_EPB rows_trace = {"url_rows", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kUnknownAddress = "URI authority is not a recognized network address";
constexpr const char* kConnectionLost = "client connection has been lost";

void SetText(AttributeEntry* attribute, const char* value, int32_t length) {
  int32_t size = std::clamp(length, 0, std::max(attribute->MaxAttrValueSize, 0));
  // The value area holds MaxAttrValueSize + 1 bytes: a counted terminator stays inside it.
  int32_t copied = std::min(size, static_cast<int32_t>(strlen(value)));
  memcpy(attribute->AttrValue, value, static_cast<size_t>(copied));
  memset(attribute->AttrValue + copied, 0, static_cast<size_t>(size - copied) + 1);
  attribute->ActualAttrValueSize = size;
}

void SetText(AttributeEntry* attribute, const char* value) {
  SetText(attribute, value, static_cast<int32_t>(strlen(value)));
}

}  // namespace

namespace xdpudp {

// A counter goes to the collector as its 4-byte binary value, as the row path keeps it.
void SetURLcounter(AttributeEntry* attribute, int64_t value) {
  int32_t number = static_cast<int32_t>(value);
  attribute->AttrValue64 = number;
  size_t area = static_cast<size_t>(std::max(attribute->MaxAttrValueSize, 4));
  memset(attribute->AttrValue, 0, area);
  memcpy(attribute->AttrValue, &number, sizeof number);
  attribute->ActualAttrValueSize = static_cast<int32_t>(sizeof number);
}

}  // namespace xdpudp

namespace {

void SetCounter(AttributeEntry* attribute, int64_t value) {
  xdpudp::SetURLcounter(attribute, value);
}

}  // namespace

namespace xdpudp {

URLstatus URLstatusText(uint32_t status) {
  if (status == 0) return {"OK", 2};
  QWB1_statusinfo_t info{};
  info.size = sizeof info;
  if (QWB1_QueryStatus(sizeof info, &info, status) != 0) return {"", 0};
  std::string explanation =
      info.explanation != nullptr ? std::string(info.explanation, info.explanation_length) : "";
  std::string text;
  if (info.http >= 1 && info.http <= 999)
    text = std::to_string(info.http) + ": " + explanation;
  else if (explanation == kUnknownAddress)
    text = "Not a recognized network address";
  else if (explanation == kConnectionLost)
    text = "Timeout occurred while obtaining URL status";
  else
    return {explanation, static_cast<int32_t>(explanation.size())};
  // These forms are counted with their terminating zero byte, as the collector has them.
  return {text, static_cast<int32_t>(text.size()) + 1};
}

void FillManagedURLrow(SourceEntry* source, const URLmanagementBlock* block,
                       const URLrequestEntry* entry, const URLownerEntry* owner,
                       int32_t currentResponseTime) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    std::string_view name = a->AttrName;
    if (name == "URL") {
      SetText(a, entry->URL);
    } else if (name == "Status") {
      URLstatus status = URLstatusText(static_cast<uint32_t>(entry->SavedActivityStatus));
      SetText(a, status.text.c_str(), status.length);
    } else if (name == "Status_Timestamp") {
      char stamp[20];
      char text[24];
      QAV0_GetQuendalTime(stamp);
      QAV0_QuendalTimeToString(stamp, text);
      SetText(a, text);
    } else if (name == "Page_Title") {
      SetText(a, entry->PageTitle);
    } else if (name == "Page_Size") {
      SetCounter(a, entry->PageSize);
    } else if (name == "Current_Response_Time") {
      SetCounter(a, currentResponseTime);
    } else if (name == "Maximum_Response_Time") {
      SetCounter(a, entry->MaxResponseTime);
    } else if (name == "Average_Response_Time") {
      SetCounter(a, entry->AvgResponseTime);
    } else if (name == "Page_Objects") {
      SetCounter(a, entry->PageObjects);
    } else if (name == "Total_Object_Size") {
      SetCounter(a, entry->TotalObjectSize);
    } else if (name == "User_Name") {
      if (owner->Owner[0] == '\0')
        URL_TRACE(rows_trace, "No user name value specified for URL <%s>\n", entry->URL);
      SetText(a, owner->Owner[0] != '\0' ? owner->Owner : " ");
    } else if (name == "URL_Alias") {
      SetText(a, owner->Alias);
    } else if (name == "ISP_Name") {
      SetText(a, block->ISPname);
    } else if (name == "Server_Type") {
      SetText(a, entry->ServerType[0] != '\0' ? entry->ServerType : " ");
    } else if (name == "Total_Samples_Taken") {
      SetCounter(a, entry->TotalSamples);
    } else if (name == "Status_Interval") {
      SetCounter(a, entry->StatusInterval);
    } else if (name == "HTTP_Version") {
      SetText(a, entry->HTTPversion == 0 ? "1.0" : "1.1");
    } else {
      SetText(a, "");
    }
  }
}

}  // namespace xdpudp

void QAVP_CalculateURLresponseTime(URLmanagementBlock* /*block*/, int64_t beginSeconds,
                                   int64_t beginNanoseconds, int64_t endSeconds,
                                   int64_t endNanoseconds, URLrequestEntry* entry) {
  if (entry == nullptr || entry->CurrentRespTimeArray.empty()) return;
  if (endNanoseconds < beginNanoseconds) {
    endNanoseconds += 1000000000;
    --endSeconds;
  }
  int64_t milliseconds =
      (endSeconds - beginSeconds) * 1000 + (endNanoseconds - beginNanoseconds) / 1000000;
  size_t slot = static_cast<size_t>(std::max(entry->ResponseTimeSlot, 0)) %
                entry->CurrentRespTimeArray.size();
  entry->CurrentRespTimeArray[slot] = static_cast<int32_t>(milliseconds);
  entry->MaxResponseTime =
      *std::max_element(entry->CurrentRespTimeArray.begin(), entry->CurrentRespTimeArray.end());
  entry->TotalResponseTime = std::accumulate(entry->CurrentRespTimeArray.begin(),
                                             entry->CurrentRespTimeArray.end(), int64_t{0});
  ++entry->TotalSamples;
  int64_t divisor =
      entry->TotalSamples > entry->SampleSetSize ? entry->SampleSetSize : entry->TotalSamples;
  entry->AvgResponseTime =
      static_cast<int32_t>(entry->TotalResponseTime / std::max<int64_t>(divisor, 1));
}
