// System variables of a script's environment: the monitor identifier against python3's
// zlib.crc32 of the same bytes, the interpreter and the run count with its wrap.
#include "xdpudp/script_variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"

namespace {

// A variable with buffers of the size the engine gives system variables.
struct Variable {
  explicit Variable(const std::string& name = "", const std::string& value = "") {
    snprintf(nameBuffer, sizeof nameBuffer, "%s", name.c_str());
    snprintf(valueBuffer, sizeof valueBuffer, "%s", value.c_str());
    data.pName = nameBuffer;
    data.pValue = valueBuffer;
  }
  char nameBuffer[257];
  char valueBuffer[257];
  EnvFileData data{};
};

// A script source whose environment list is made of the given variables, in order.
struct ScriptSource {
  ScriptSource(const char* command, const char* arguments,
               const std::vector<std::pair<std::string, std::string>>& list) {
    script.pScriptCmd = const_cast<char*>(command);
    script.pScriptArgs = const_cast<char*>(arguments);
    EnvFileData** tail = &script.pEnv;
    for (const auto& [name, value] : list) {
      variables.push_back(std::make_unique<Variable>(name, value));
      *tail = &variables.back()->data;
      tail = &(*tail)->pNext;
    }
    source.ScriptMonitorEntry = &script;
  }
  ScriptMonitorEntry script{};
  SourceEntry source{};
  std::vector<std::unique_ptr<Variable>> variables;
};

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// python3's zlib.crc32 of the bytes, as "%x"; fails the test when python3 cannot run.
std::string PythonCrc32(const std::string& bytes) {
  std::string command =
      "python3 -c \"import sys,zlib; print('%x' % zlib.crc32(bytes.fromhex(sys.argv[1])))\" " +
      Hex(bytes) + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) {
    ADD_FAILURE() << "python3 cannot be started";
    return "";
  }
  char line[64] = {};
  if (fgets(line, sizeof line, pipe.get()) == nullptr) ADD_FAILURE() << "python3 gave nothing";
  std::string out = line;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ScriptVariables, MonitorIdentifierIsTheCrc32OfCommandArgumentsAndOids) {
  using List = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    const char* command;
    const char* arguments;
    List list;
    std::string hashed;  // the bytes the identifier covers; empty: no identifier
  } cases[] = {
      {"check value", "123456789", nullptr, {}, "123456789"},
      {"command and arguments", "/bin/sh /opt/run.sh", "-v 3", {}, "/bin/sh /opt/run.sh-v 3"},
      {"the last of each oid",
       "run.sh",
       nullptr,
       {{"PROFILE_OID", "p1"}, {"ENDPOINT_OID", "e1"}, {"PROFILE_OID", "p2"}, {"X", "y"}},
       "run.shp2e1"},
      {"endpoint alone", "run.sh", "a", {{"ENDPOINT_OID", "e9"}}, "run.shae9"},
      {"nothing to hash", nullptr, nullptr, {{"OTHER", "v"}}, ""},
  };
  for (const Case& c : cases) {
    ScriptSource s(c.command, c.arguments, c.list);
    Variable out;
    int made = QAVP_calcMonitorID(&s.source, nullptr, &out.data);
    if (c.hashed.empty()) {
      EXPECT_EQ(made, 0) << c.what;
      continue;
    }
    ASSERT_EQ(made, 1) << c.what;
    EXPECT_STREQ(out.nameBuffer, "MONITOR_ID") << c.what;
    EXPECT_EQ(out.valueBuffer, PythonCrc32(c.hashed)) << c.what;
  }
  // The standard check value of this CRC, written without leading zeros.
  ScriptSource check("123456789", nullptr, {});
  Variable out;
  QAVP_calcMonitorID(&check.source, nullptr, &out.data);
  EXPECT_STREQ(out.valueBuffer, "cbf43926");
  EnvFileData bare{};
  EXPECT_EQ(QAVP_calcMonitorID(&check.source, nullptr, &bare), 0);
}

TEST(ScriptVariables, InterpreterAndRunCount) {
  ScriptSource s("run.sh", nullptr, {});
  Variable interp;
  ASSERT_EQ(QAVP_getInterpEnvValue(&s.source, nullptr, &interp.data), 1);
  EXPECT_STREQ(interp.nameBuffer, "INTERP");
  EXPECT_STREQ(interp.valueBuffer, "linux-x86_64");
  s.script.ScriptRunCount = 41;
  Variable count;
  ASSERT_EQ(QAVP_getRuncountEnvValue(&s.source, nullptr, &count.data), 1);
  EXPECT_STREQ(count.nameBuffer, "RUNCOUNT");
  EXPECT_STREQ(count.valueBuffer, "41");
  SourceEntry noScript{};
  EXPECT_EQ(QAVP_getRuncountEnvValue(&noScript, nullptr, &count.data), 0);
}

TEST(ScriptVariables, IncrementingTheRunCount) {
  enum class Given { RunCountVariable, OtherVariable, None };
  struct Case {
    const char* what;
    int32_t start;
    Given given;
    int32_t count;
    const char* given_value;  // value of the variable handed over
    const char* list_value;   // value of the list's RUNCOUNT variable
  } cases[] = {
      {"plain", 6, Given::RunCountVariable, 7, "7", "0"},
      {"wraps to one", 2147483647, Given::RunCountVariable, 1, "1", "0"},
      {"one below the wrap", 2147483646, Given::RunCountVariable, 2147483647, "2147483647", "0"},
      {"another variable is left", 6, Given::OtherVariable, 7, "keep", "0"},
      {"none: the list's variable", 2147483647, Given::None, 1, nullptr, "1"},
  };
  for (const Case& c : cases) {
    ScriptSource s("run.sh", nullptr, {{"A", "b"}, {"RUNCOUNT", "0"}});
    s.script.ScriptRunCount = c.start;
    Variable handed(c.given == Given::OtherVariable ? "PREV_VALUE" : "RUNCOUNT",
                    c.given == Given::OtherVariable ? "keep" : "");
    EXPECT_EQ(
        QAVP_IncrementRuncount(nullptr, &s.source, c.given == Given::None ? nullptr : &handed.data),
        1)
        << c.what;
    EXPECT_EQ(s.script.ScriptRunCount, c.count) << c.what;
    if (c.given_value != nullptr) {
      EXPECT_STREQ(handed.valueBuffer, c.given_value) << c.what;
    }
    EXPECT_STREQ(s.variables[1]->valueBuffer, c.list_value) << c.what;
  }
}

}  // namespace

namespace {

std::vector<std::pair<std::string, std::string>> ListOf(const ScriptMonitorEntry& script) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const EnvFileData* v = script.pEnv; v != nullptr; v = v->pNext)
    out.emplace_back(v->pName, v->pValue);
  return out;
}

void FreeList(ScriptMonitorEntry& script) {
  EnvFileData* v = script.pEnv;
  while (v != nullptr) {
    EnvFileData* next = v->pNext;
    QAV0_FreeStorage(&v->pName);
    QAV0_FreeStorage(&v->pValue);
    QAV0_FreeStorage(&v);
    v = next;
  }
  script.pEnv = nullptr;
}

TEST(ScriptVariables, SystemVariablesAddedInTableOrder) {
  QAV0_PutEnv("QUENDAL_HOME=/opt/quendal");
  const std::string host = QAV0_LocalHostNameString();
  char source_string[] = "/opt/run.sh";
  // A fresh list: the reserved variables, then every system variable Linux has.
  ScriptMonitorEntry fresh{};
  fresh.pScriptCmd = const_cast<char*>("/bin/sh ");
  fresh.pScriptArgs = const_cast<char*>("-x 1");
  fresh.ScriptRunCount = 3;
  SourceEntry source{};
  source.ScriptMonitorEntry = &fresh;
  source.pSourceString = source_string;
  ASSERT_EQ(QAVP_ProcessJWEnvValues(&source, &fresh, nullptr), 1);
  const std::string id = PythonCrc32("/bin/sh -x 1");
  using List = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ListOf(fresh), (List{{"PREV_VALUE", ""},
                                 {"LASTSTAMP", ""},
                                 {"HOSTNAME", host},
                                 {"INTERNAL_ID", id},
                                 {"INTERP", "linux-x86_64"},
                                 {"MONITOR", "/opt/run.sh"},
                                 {"MONITOR_ID", id},
                                 {"PROBE", "/opt/run.sh"},
                                 {"PROBE_ARG", "\"-x 1\""},
                                 {"RUNCOUNT", "3"},
                                 {"QUENDAL_HOME", "/opt/quendal"}}));
  // A second pass adds nothing.
  ASSERT_EQ(QAVP_ProcessJWEnvValues(&source, &fresh, nullptr), 1);
  EXPECT_EQ(ListOf(fresh).size(), 11u);
  FreeList(fresh);

  // Variables of the environment file win, and its MONITOR_ID gives INTERNAL_ID.
  ScriptSource given("/bin/sh ", nullptr,
                     {{"HOSTNAME", "mine"}, {"MONITOR_ID", "abc"}, {"PREV_VALUE", ""}});
  given.source.pSourceString = source_string;
  ASSERT_EQ(QAVP_ProcessJWEnvValues(&given.source, &given.script, nullptr), 1);
  List list = ListOf(given.script);
  EXPECT_EQ(std::count(list.begin(), list.end(),
                       std::make_pair(std::string("HOSTNAME"), std::string("mine"))),
            1);
  EXPECT_EQ(std::count_if(list.begin(), list.end(),
                          [](const auto& v) { return v.first == "MONITOR_ID"; }),
            1);
  EXPECT_NE(std::find(list.begin(), list.end(),
                      std::make_pair(std::string("INTERNAL_ID"), std::string("abc"))),
            list.end());
  EXPECT_EQ(std::count_if(list.begin(), list.end(),
                          [](const auto& v) { return v.first == "SYSTEMROOT"; }),
            0);
  // Only the variables this call appended are the engine's storage.
  EnvFileData* own = given.variables.back()->data.pNext;
  given.variables.back()->data.pNext = nullptr;
  ScriptMonitorEntry appended{};
  appended.pEnv = own;
  FreeList(appended);
  EXPECT_EQ(QAVP_ProcessJWEnvValues(&given.source, nullptr, nullptr), 0);
}

}  // namespace
