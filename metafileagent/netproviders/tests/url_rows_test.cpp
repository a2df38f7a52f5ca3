// The values of Managed_URL rows: Status texts as the HTTP layer's status table gives
// them, the response times of the sample set, and the attributes of one URL and owner.
#include "xdpudp/url_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qwb/qwb.h"
#include "qwb/status.h"
#include "xdpudp/model.h"
#include "xdpudp/url_management.h"

namespace {

// The explanation of a status as the HTTP layer's own table has it.
std::string Explanation(QWB1_stc_t status) {
  QWB1_statusinfo_t info{};
  info.size = sizeof info;
  EXPECT_EQ(QWB1_QueryStatus(sizeof info, &info, status), 0u);
  return info.explanation != nullptr ? std::string(info.explanation, info.explanation_length) : "";
}

TEST(URLrows, StatusTextsFromTheHTTPlayer) {
  struct Case {
    QWB1_stc_t status;
    std::string text;
    bool counted_terminator;
  } cases[] = {
      {0, "OK", false},
      {QWB1_STC_NOTFOUND, "404: resource not found", true},
      {QWB1_STC_NOTACCEPTABLE, "406: response not acceptable to client", true},
      {QWB1_STC_UNAUTHORIZED, "401: authentication required", true},
      {QWB1_STC_PROXYAUTHREQUIRED, "407: " + Explanation(QWB1_STC_PROXYAUTHREQUIRED), true},
      {QWB1_STC_URIAUTHORITYUNKNOWN, "Not a recognized network address", true},
      {QWB1_STC_CONNECTIONABANDONED, "Timeout occurred while obtaining URL status", true},
      {QWB1_STC_NORESOURCE, "", false},
      {QWB1_STC_BADURISCHEME, Explanation(QWB1_STC_BADURISCHEME), false},
  };
  for (const Case& c : cases) {
    xdpudp::URLstatus status = xdpudp::URLstatusText(c.status);
    EXPECT_EQ(status.text, c.text) << std::hex << c.status;
    EXPECT_EQ(status.length, static_cast<int32_t>(c.text.size()) + (c.counted_terminator ? 1 : 0))
        << c.text;
  }
  EXPECT_EQ(Explanation(QWB1_STC_PROXYAUTHREQUIRED), "proxy agent requires authentication");
}

TEST(URLrows, ResponseTimesOverTheSampleSet) {
  URLrequestEntry entry;
  entry.SampleSetSize = 3;
  entry.CurrentRespTimeArray.assign(3, 0);
  struct Sample {
    int64_t beginSeconds, beginNanoseconds, endSeconds, endNanoseconds;
    int32_t average, maximum;
  } samples[] = {
      {10, 0, 10, 100000000, 100, 100},
      {20, 900000000, 21, 100000000, 150, 200},  // borrows a second
      {30, 0, 30, 600999999, 300, 600},
      {40, 500000000, 40, 800000000, 366, 600},
  };
  for (const Sample& s : samples) {
    QAVP_CalculateURLresponseTime(nullptr, s.beginSeconds, s.beginNanoseconds, s.endSeconds,
                                  s.endNanoseconds, &entry);
    EXPECT_EQ(entry.AvgResponseTime, s.average);
    EXPECT_EQ(entry.MaxResponseTime, s.maximum);
    entry.ResponseTimeSlot = (entry.ResponseTimeSlot + 1) % entry.SampleSetSize;
  }
  EXPECT_EQ(entry.TotalSamples, 4);
  EXPECT_EQ(entry.CurrentRespTimeArray, (std::vector<int32_t>{300, 200, 600}));
}

TEST(URLrows, ManagedURLrowOfOneOwner) {
  const char* names[] = {"URL",         "Status",       "Status_Timestamp",
                         "Page_Title",  "Page_Size",    "Current_Response_Time",
                         "User_Name",   "URL_Alias",    "ISP_Name",
                         "Server_Type", "HTTP_Version", "Status_Interval"};
  SourceEntry source{};
  AttributeEntry** link = &source.pATR;
  std::vector<AttributeEntry*> attributes;
  for (const char* name : names) {
    auto* a = static_cast<AttributeEntry*>(calloc(1, sizeof(AttributeEntry) + 1100));
    strcpy(a->AttrName, name);
    a->MaxAttrValueSize = strcmp(name, "Page_Title") == 0 ? 5 : 1024;
    *link = a;
    link = &a->pNext;
    attributes.push_back(a);
  }
  URLmanagementBlock block;
  strcpy(block.ISPname, "LAN");
  URLrequestEntry entry;
  strcpy(entry.URL, "http://h/p");
  strcpy(entry.PageTitle, "A long title");
  entry.PageSize = 4096;
  entry.StatusInterval = 300;
  entry.HTTPversion = 0;
  entry.SavedActivityStatus = static_cast<int32_t>(QWB1_STC_NOTFOUND);
  URLownerEntry owner;
  strcpy(owner.Alias, kNoAlias);
  xdpudp::FillManagedURLrow(&source, &block, &entry, &owner, 0);
  std::vector<std::string> values;
  for (AttributeEntry* a : attributes) values.push_back(a->AttrValue);
  EXPECT_EQ(values[0], "http://h/p");
  EXPECT_EQ(values[1], "404: resource not found");
  EXPECT_EQ(attributes[1]->ActualAttrValueSize, 24);
  EXPECT_EQ(values[2].size(), 23u);  // YYYY/MM/DD hh:mm:ss mmm
  EXPECT_EQ(values[2][4], '/');
  EXPECT_EQ(values[3], "A lon");
  // Counters carry their 4-byte binary value, as the row path sends them.
  int32_t pageSize = 0;
  memcpy(&pageSize, attributes[4]->AttrValue, 4);
  EXPECT_EQ(pageSize, 4096);
  EXPECT_EQ(attributes[4]->ActualAttrValueSize, 4);
  EXPECT_EQ(attributes[4]->AttrValue64, 4096);
  int32_t current = -1;
  memcpy(&current, attributes[5]->AttrValue, 4);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(values[6], " ");  // no user name
  EXPECT_EQ(values[7], "    ");
  EXPECT_EQ(values[8], "LAN");
  EXPECT_EQ(values[9], " ");
  EXPECT_EQ(values[10], "1.0");
  int32_t interval = 0;
  memcpy(&interval, attributes[11]->AttrValue, 4);
  EXPECT_EQ(interval, 300);
  for (AttributeEntry* a : attributes) free(a);
}

}  // namespace
