// The database exporter's route parameters: counted strings as an export request carries
// them, the names and option bits taken from them, and nothing of the password kept or
// traced.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "qysdb/db_exporter.h"

namespace {

std::vector<uint8_t> Counted(const std::vector<std::string>& fields) {
  std::vector<uint8_t> bytes;
  for (const std::string& field : fields) {
    int32_t length = field == "<absent>" ? 0 : static_cast<int32_t>(field.size());
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i)));
    if (length > 0) bytes.insert(bytes.end(), field.begin(), field.end());
  }
  return bytes;
}

// Gives the session's names to the test.
class NamedExporter : public JQDBExporter {
 public:
  using JQDBExporter::JQDBExporter;
  std::string names() const { return object_ + "|" + table_ + "|" + appl_; }
};

TEST(QysRouteParameters, NamesAndOptionsWithoutThePassword) {
  const std::string password = "Route-Pa55-word";
  struct Case {
    std::vector<std::string> fields;
    JQXCode status;
    std::string names;
    uint32_t options;
  } cases[] = {
      {{"QysPg", "whuser", password, "CPUTAB", "CPU_Group", "536870912", "x", "y"},
       0,
       "CPU_Group|CPUTAB|",
       0x20000000u},
      {{"<absent>", "<absent>", "<absent>", "<absent>", "Only_Object", "<absent>", "", ""},
       0,
       "Only_Object||",
       7u},
      {{"QysPg", "whuser"}, JQX_InvalidParameterFormat, "||", 7u},
  };
  for (const Case& c : cases) {
    JQExporterParameters parameters;
    parameters.setOptions(7);
    NamedExporter exporter(&parameters);
    std::vector<uint8_t> request = Counted(c.fields);
    qtest::TraceCapture trace("ALL");
    EXPECT_EQ(c.status, exporter.extractRouteParameters(request.data(), request.size()));
    EXPECT_EQ(c.names, exporter.names());
    EXPECT_EQ(c.options, parameters.getOptions());
    EXPECT_EQ(std::string::npos, trace.Text().find(password));
    EXPECT_EQ(std::string::npos, trace.Text().find("user whuser")) << "the user id is masked";
  }
  // A length beyond the request is refused, not read.
  std::vector<uint8_t> cut = Counted({"QysPg"});
  cut[0] = 200;
  NamedExporter exporter(nullptr);
  EXPECT_EQ(static_cast<JQXCode>(JQX_InvalidParameterFormat),
            exporter.extractRouteParameters(cut.data(), cut.size()));
}

}  // namespace
