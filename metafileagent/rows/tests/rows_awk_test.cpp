// 1,000 generated records through the row step and the link's data message, against what
// awk computes from the same file: texts, counters written with thousands separators,
// scaled gauges, a derived quotient and a rate on the test clock; the rows an accept
// filter drops are exactly those grep -v drops.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "scripted_collector.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/data_message.h"
#include "xdpudp/filters.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

using xdpudp::testing::ScriptedCollector;

timespec test_now{2000000, 0};
timespec TestClock() { return test_now; }

char* Text(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  strcpy(copy, text);
  return copy;
}

std::string Thousands(long value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Name -> value text of each attribute of one dp_data request.
std::map<std::string, std::string> Row(const std::vector<uint8_t>& message) {
  std::map<std::string, std::string> row;
  std::string name;
  size_t at = 4;
  while (at + 6 <= message.size()) {
    uint32_t length = qfn::LoadBE32(&message[at]);
    uint16_t id = qfn::LoadBE16(&message[at + 4]);
    if (length < 6 || at + length > message.size()) break;
    std::string value(message.begin() + static_cast<long>(at) + 6,
                      message.begin() + static_cast<long>(at + length));
    if (id == QAVP_FIELD_ATTR_NAME) {
      name = value;
    } else if (id == QAVP_FIELD_ATTR_VALUE && !name.empty()) {
      if (name == "Name")
        row[name] = value.c_str();
      else if (value.size() == 4)
        row[name] = std::to_string(
            static_cast<int32_t>(qfn::LoadBE32(reinterpret_cast<const uint8_t*>(value.data()))));
      else
        row[name] = value.c_str();
      name.clear();
    }
    at += length;
  }
  return row;
}

TEST(RowsAgainstAwk, GeneratedRecordsMatchAwk) {
  std::string directory = qtest::NamedDirectory("records", true);
  std::string path = directory + "/records.txt";
  {
    std::ofstream out(path);
    for (int i = 0; i < 1000; ++i) {
      long counter = (static_cast<long>(i) * 7919 + 13) % 2000000;
      out << (i % 7 == 0 ? "drop" : "keep") << i << ";" << Thousands(counter) << ";" << i % 100
          << "." << (i * 37) % 100 / 10 << (i * 37) % 10 << ";" << Thousands(counter) << "\n";
    }
  }
  std::optional<std::string> awk = qtest::RunProgram(
      {"awk", "-F;",
       "{c=$2; gsub(/,/,\"\",c); r=(NR==1?0:c-prev); prev=c;"
       " if ($1 !~ /drop/) printf \"%s %d %d %d %d\\n\", $1, c, int(sprintf(\"%f\", $3*100)),"
       " int(c/2), int(r/2)}",
       path},
      "");
  ASSERT_TRUE(awk.has_value()) << "awk is missing or failed";
  std::optional<std::string> kept = qtest::RunProgram({"grep", "-v", "drop", path}, "");
  ASSERT_TRUE(kept.has_value()) << "grep is missing or failed";

  xdpudp::SetClock(&TestClock);
  ScriptedCollector c;
  ApplicationEntry* application = c.Application();
  TableEntry* table = c.Table(application, "T1");
  SourceEntry* source = c.Source(table, "node1");
  source->SourceType = QAVP_SOURCE_FILE;
  source->Handle = 7;
  auto field = [&](const char* name, const char* type, const char* size) {
    AttributeEntry* a = c.Attribute(source, name, type, size);
    a->AttrDelimiterEnd = Text(";");
    a->AttrDelimiterEndSize = 1;
    return a;
  };
  AttributeEntry* name = field("Name", "D", "32");
  std::string filter = "+{SCAN(0,keep)}";
  name->AttrFilterInfo = QAVP_InitializeAttrFilterInfo(c.anchor(), source, name, filter.data());
  ASSERT_NE(name->AttrFilterInfo, nullptr);
  source->UsingFilters = 1;
  AttributeEntry* counter = field("Counter", "C", "2147483647");
  AttributeEntry* gauge = field("Gauge", "G", "2147483647");
  gauge->AttrScale = 2;
  field("Rate", "?", nullptr);  // per second; two seconds pass per record
  AttributeEntry* half = c.Attribute(source, "Half", "C", "2147483647");
  half->AttrOper1 = counter;
  half->AttrOper2 = Text("2");
  half->Oper2Number = 1;
  half->AttrOperator = '/';
  source->UsingDerivedAttributes = 1;

  std::ifstream in(path);
  std::string line;
  std::ostringstream ours;
  std::ostringstream passed;
  while (std::getline(in, line)) {
    auto* buffer = static_cast<BufferHeader*>(
        QAV0_GetStorage(static_cast<int32_t>(sizeof(BufferHeader) + line.size() + 1)));
    buffer->BuffSize = static_cast<int32_t>(sizeof(BufferHeader) + line.size() + 1);
    buffer->BuffState = QAVP_BUFF_VALID_DATA;
    buffer->DataLength = static_cast<int32_t>(line.size());
    memcpy(QAVP_BufferData(buffer), line.data(), line.size());
    IOEntry io{};
    io.pSSE = source;
    int passes = QAVP_MoveDataFromBufferToAttr(c.anchor(), &io, buffer);
    QAV0_FreeStorage(&buffer);
    test_now.tv_sec += 2;
    if (passes == 0) continue;
    passed << line << "\n";
    c.sent.clear();
    QAVP_DoDPdata(source, c.comm());
    ASSERT_EQ(c.sent.size(), 1u) << line;
    std::map<std::string, std::string> row = Row(c.sent[0].bytes);
    ours << row["Name"] << " " << row["Counter"] << " " << row["Gauge"] << " " << row["Half"] << " "
         << row["Rate"] << "\n";
  }
  xdpudp::SetClock(nullptr);
  EXPECT_EQ(passed.str(), *kept) << "the accept filter drops what grep -v drops";
  EXPECT_EQ(ours.str(), *awk);
}

}  // namespace
