// A name the warehouse cannot shorten leaves its record in the agent's operations log file.
#include "qysagent/agent_operations_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qtest/test_directory.h"
#include "qysdb/sql_text.h"

namespace {

TEST(QysAgentOperationsLog, UnshortenedNameIsRecordedInTheAgentsLog) {
  std::string dir = qtest::FreshDirectory("qys_oplog");
  ASSERT_FALSE(dir.empty());
  setenv("VEXO_LOG_PATH", dir.c_str(), 1);
  setenv("NOVEM_OPLOG_MSG2_ENABLE", "N", 1);
  JQAgentOperationsLog agentLog;
  JQSetOperationsLog(&agentLog);

  JQSQLRules rules;
  JQSQLDetectKind("PostgreSQL", &rules);
  rules.quote = '"';
  rules.maxTableNameLength = 18;
  ColumnSchema schema(QYS_FORMAT_BINARY, "APP", "", "Windows_System_Object_25");
  ASSERT_EQ(0u, schema.describeProperty(0, 452, 0, "Windows_System_Object_25", "A", "APP", "", "A",
                                        8, 0, 0, 0));
  JQExporterBase reporter;
  EXPECT_EQ(91u, JQSQLTranslateTables(reporter, rules, &schema));
  JQSetOperationsLog(nullptr);

  char host[33] = {};
  DetermineLocalHost(host, sizeof host);
  CreateLogName(host, static_cast<int>(strlen(host)));
  std::ifstream in(dir + "/" + host + ".LG0");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(2u, lines.size()) << "the log's own first record and ours";
  EXPECT_EQ("QYS002    ", lines[1].substr(16, 10));
  std::string expected =
      "Can't convert required object to table name. App:\"APP\", "
      "Object:\"Windows_System_Object_25\" ";
  EXPECT_EQ(expected, lines[1].substr(26, expected.size()));
  EXPECT_EQ("translateTables", lines[1].substr(281, 15));
}

}  // namespace
