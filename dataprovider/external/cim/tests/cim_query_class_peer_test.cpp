// The CIM-XML query class against the CIM server double: one enumeration per collection,
// rows by metric source name, and the error codes of the collection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gnxhost_cim/cim_query_class.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

class CimServer {
 public:
  explicit CimServer(std::vector<std::string> mode) {
    std::vector<std::string> arguments = {"python3", "-u", CIM_SERVER};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    program_ = std::make_unique<qtest::ChildProcess>(arguments);
    port_ = program_->ReadLine();
  }
  ~CimServer() { program_->Finish(6, SIGTERM); }
  const std::string& port() const { return port_; }
  std::string Next(int seconds = 5) { return program_->ReadLine(seconds); }

 private:
  std::unique_ptr<qtest::ChildProcess> program_;
  std::string port_;
};

// A query class with the columns Name (string) and Priority (number), reaching the double
// with basic authentication through the environment.
std::unique_ptr<CIMQueryClass> QueryClass(const CimServer& server, const char* class_name,
                                          const char* password = "p") {
  setenv("CIM_AUTH", "BASIC", 1);
  setenv("CIM_USERID", "u", 1);
  setenv("CIM_PASSWORD", password, 1);
  setenv("CIM_HOSTNAME", "127.0.0.1", 1);
  setenv("CIM_PORT", server.port().c_str(), 1);
  auto query_class = std::make_unique<CIMQueryClass>("APP", "PROCS", "root\\cimv2", class_name);
  for (auto [name, source, type] : {std::tuple{"ProcName", "Name", STRING_DATA},
                                    std::tuple{"Prio", "Priority", NUMERIC_DATA}}) {
    auto* metric = new Metric();
    metric->setPortavaName(name);
    metric->setMetricName(source);
    metric->setRawMetricType(type);
    query_class->addMetric(metric);
  }
  return query_class;
}

TEST(CIMQueryClassPeer, CollectionAddsOneRowPerInstance) {
  CimServer server({"basic", "u:p"});
  ASSERT_FALSE(server.port().empty()) << "python3 with the CIM server double could not start";
  auto query_class = QueryClass(server, "CIM_Process");
  query_class->internalCollectData(nullptr);
  EXPECT_EQ(server.Next(), "200 EnumerateInstances CIM_Process -");
  EXPECT_EQ(query_class->getPerfErrorCode(), 0);
  EXPECT_STREQ(query_class->getPerfObjectName(), "CIM_Process");
  std::vector<std::string> names;
  for (ListCursor c = query_class->getNewResultInstanceCursor(); c.hasMoreElements();
       c.setToNext()) {
    auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
    names.push_back(row->getResultMetric("ProcName")->getUTF8StringData()->getUTF8Value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"init", "sshd & co"}));
}

// The state trace lists the collected rows under the class name; without it, nothing.
TEST(CIMQueryClassPeer, PrintResultsTracesTheRowsAtStateLevel) {
  CimServer server({"basic", "u:p"});
  ASSERT_FALSE(server.port().empty());
  auto query_class = QueryClass(server, "CIM_Process");
  query_class->collectData(nullptr);
  ASSERT_EQ(query_class->getPerfErrorCode(), 0);
  {
    qtest::TraceCapture quiet("ERROR");
    query_class->printResults();
    EXPECT_FALSE(quiet.Has("Instances and Values"));
  }
  qtest::TraceCapture trace("ALL");
  query_class->printResults();
  EXPECT_TRUE(trace.Has("Instances and Values for CIM class CIM_Process"));
  EXPECT_TRUE(trace.Has("Instance: #2"));
  EXPECT_TRUE(trace.Has("sshd & co"));
  EXPECT_TRUE(trace.Has("= 20"));
}

TEST(CIMQueryClassPeer, ErrorCodesOfACollection) {
  CimServer server({"basic", "u:p"});
  ASSERT_FALSE(server.port().empty());
  struct Case {
    const char* class_name;
    const char* password;
    int32_t error_code;
  } cases[] = {{"CIM_Nothing", "p", 1}, {"CIM_Empty", "p", 10}, {"CIM_Process", "bad", 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    auto query_class = QueryClass(server, c.class_name, c.password);
    query_class->internalCollectData(nullptr);
    EXPECT_EQ(query_class->getPerfErrorCode(), c.error_code);
    EXPECT_EQ(query_class->getNewResultInstanceCursor().hasMoreElements(), false);
    EXPECT_EQ(query_class->getPerfObjectStatus(), 0);
  }
}

TEST(CIMQueryClassPeer, ClassWithFilterNeverEnumerates) {
  CimServer server({"open"});
  ASSERT_FALSE(server.port().empty());
  auto query_class = QueryClass(server, "CIM_Process");
  query_class->setIndicationFilter("SELECT * FROM CIM_AlertIndication");
  std::string line;
  while (!(line = server.Next(1)).empty())
    EXPECT_EQ(line.find("EnumerateInstances"), std::string::npos) << line;
  query_class->internalCollectData(nullptr);
  EXPECT_EQ(server.Next(1), "");
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

TEST(CIMQueryClassPeer, SubnodeCopyWithoutConfigurationIsDisabled) {
  CimServer server({"open"});
  ASSERT_FALSE(server.port().empty());
  auto query_class = QueryClass(server, "CIM_Process");
  std::unique_ptr<ZJClientClass> copy(query_class->subnodeCopy("NOSUCHNODE", nullptr));
  auto* cim_copy = dynamic_cast<CIMQueryClass*>(copy.get());
  ASSERT_NE(cim_copy, nullptr);
  EXPECT_EQ(cim_copy->getPerfObjectStatus(), 1);
  EXPECT_EQ(cim_copy->getPerfErrorCode(), 34);
  cim_copy->internalCollectData(nullptr);
  EXPECT_EQ(cim_copy->getPerfErrorCode(), 34);
  copy.reset();
  EXPECT_EQ(server.Next(1), "");  // the copy never connected
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

TEST(CIMQueryClassPeer, CimomElementBuildsAndListsTheQueryClass) {
  CimServer server({"basic", "u:p"});
  ASSERT_FALSE(server.port().empty());
  QueryClass(server, "unused");  // the settings of the double
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<cimom app=\"APP\" ag=\"PROCS\" ns=\"root\\cimv2\" class=\"CIM_Process\">"
      "<metric name=\"ProcName\" metricName=\"Name\" type=\"STRING_DATA\"/></cimom>",
      &dispatcher);
  EXPECT_EQ(dispatcher.fatalMessage(), "");
  auto* query_class = dynamic_cast<CIMQueryClass*>(globalQueryClassList().getClientClass("PROCS"));
  ASSERT_NE(query_class, nullptr);
  EXPECT_EQ(query_class->namespacePath(), "root/cimv2");
  query_class->internalCollectData(nullptr);
  EXPECT_EQ(server.Next(), "200 EnumerateInstances CIM_Process -");
  EXPECT_EQ(query_class->getPerfErrorCode(), 0);
  deleteGlobalQueryClasses();
}

}  // namespace
}  // namespace gnxhost
