// The configuration commands end to end: the monitoring-server double sends them to the
// host program as take-actions on the framework's take-action table. An added instance
// registers its subnode through the configuration discovery group, its password reaches
// the file only enciphered; an entry the file holds enciphered is secret whatever its
// name; removing the instance deregisters the subnode; a declared task's script output
// comes back as rows of the take-action status table, and a script never inherits a
// deciphered value. No file the run wrote (trace, operations log, configuration) and no
// row shows a secret.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qpl/util.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_model.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

constexpr const char* kSecret = "s3cret";
// The value the file starts with, enciphered, under a name that does not say "secret",
// and the value a command later gives that entry.
constexpr const char* kStoredSecret = "k33pcred";
constexpr const char* kNewStoredSecret = "n3wcred";

// The text as the double's hexadecimal row dumps would show it.
std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Every regular file below the directories that holds the text.
std::vector<std::string> FilesHolding(const std::vector<std::string>& roots,
                                      const std::string& text, size_t* searched) {
  std::vector<std::string> found;
  for (const std::string& root : roots)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      ++*searched;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      if (all.str().find(text) != std::string::npos) found.push_back(entry.path().string());
    }
  return found;
}

// Row layout: ORIGINNODE 32, TIMESTAMP 16, then the attributes in order.
constexpr const char* kDefinition = R"(<agent>
  <repeatable_section name="Inst"/>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
    <ag name="Instances" table="KXDINS" discovery_attribute_group="true">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Subnode_MSN" type="1" size="32"/>
      <attr name="Subnode_Key" type="1" size="32"/><attr name="Subnode_Type" type="1" size="4"/>
      <attr name="Subnode_Affinity" type="1" size="44"/><attr name="Subnode_Version" type="1" size="12"/>
    </ag>
    <ag name="Take_Action_Status" table="KXDTAS" pure="true"><attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="TSKNAME" type="1" size="64"/><attr name="TSKSTAT" type="0" size="4"/>
      <attr name="TSKAPRC" type="0" size="4"/><attr name="TSKMSGE" type="1" size="64"/>
      <attr name="TSKINST" type="1" size="8"/><attr name="TSKOUTP" type="1" size="64"/>
      <attr name="TSKCMND" type="1" size="128"/><attr name="TSKORGN" type="1" size="32"/>
      <attr name="TSKID" type="0" size="4"/><attr name="TSKTYPE" type="0" size="4"/>
      <attr name="TSKOWNR" type="1" size="32"/>
    </ag>
  </metadata>
  <config_discovery app="KXDAGENT" ag="Instances" subnode_type="Inst" subnode_affinity_value="%XDS.SUBNODE">
    <metric name="Subnode_MSN" type="STRING_DATA" size="32"/>
    <metric name="Subnode_Key" type="STRING_DATA" key="true" size="32"/>
    <metric name="Subnode_Type" type="STRING_DATA" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" size="12"/>
  </config_discovery>
  <task key="LISTIT" name="List them" command="/bin/sh DIR/list.sh"/>
  <task key="SHOWENV" name="Show environment" command="/bin/sh DIR/env.sh"/>
</agent>
)";

// The double's view of the take-action table and the status table.
constexpr const char* kAttributes =
    "appl QRM\n"
    "tabl CLACTRMT\n"
    "name Act.Result\ncolu RESULT\ntype char\nleng 4\nentr\n"
    "name Act.Message\ncolu MESSAGE\ntype char\nleng 256\nentr\n"
    "name Act.Priority\ncolu ACTPRTY\ntype ulong\nleng 4\nentr\n"
    "name Act.Security\ncolu ACTSECURE\ntype char\nleng 10\nentr\n"
    "name Act.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Act.Command\ncolu CLCMD\ntype char\nleng 256\nentr\n"
    "appl KXDAGENT\n"
    "tabl KXDTAS\n"
    "name Status.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Status.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Status.Name\ncolu TSKNAME\ntype char\nleng 64\nentr\n"
    "name Status.Status\ncolu TSKSTAT\ntype long\nleng 4\nentr\n"
    "name Status.ReturnCode\ncolu TSKAPRC\ntype long\nleng 4\nentr\n"
    "name Status.Message\ncolu TSKMSGE\ntype char\nleng 64\nentr\n"
    "name Status.Instance\ncolu TSKINST\ntype char\nleng 8\nentr\n"
    "name Status.Output\ncolu TSKOUTP\ntype char\nleng 64\nentr\n"
    "name Status.Command\ncolu TSKCMND\ntype char\nleng 128\nentr\n"
    "name Status.Node\ncolu TSKORGN\ntype char\nleng 32\nentr\n"
    "name Status.Id\ncolu TSKID\ntype long\nleng 4\nentr\n"
    "name Status.Type\ncolu TSKTYPE\ntype long\nleng 4\nentr\n"
    "name Status.Owner\ncolu TSKOWNR\ntype char\nleng 32\n";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Narrow(const QPL::String& s) { return static_cast<const char*>(s.c_str()); }

// Every line of the double, kept in order, with the rows of a sample told by its table.
class HubLog {
 public:
  explicit HubLog(qtest::ChildProcess* hub) : hub_(hub) {}
  // Reads until a line from `from` on satisfies the test; its index, or -1 on time-out.
  int WaitFor(size_t from, const std::function<bool(const std::string&)>& test, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (size_t i = from;; ++i) {
      while (i >= lines_.size()) {
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::string line = hub_->ReadLine(1);
        if (!line.empty()) lines_.push_back(line);
      }
      if (test(lines_[i])) return static_cast<int>(i);
    }
  }
  // The decoded rows of one table from `from` on.
  std::vector<std::string> Decoded(size_t from, const std::string& table) const {
    std::vector<std::string> rows;
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].rfind("DECODED ", 0) == 0 &&
          lines_[i].find(" " + table + " ") != std::string::npos)
        rows.push_back(lines_[i]);
    return rows;
  }
  size_t size() const { return lines_.size(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  qtest::ChildProcess* hub_;
  std::vector<std::string> lines_;
};

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

class ConfigCommandsEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("gnxhost_config_peer", true);
    home_ = dir_ + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home_ + "/" + QPL::kAgentsDirectory).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home_ + "/keys").c_str(), 0700), 0);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("KEYFILE_DIR", (home_ + "/keys").c_str(), 1);
    std::vector<unsigned char> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 5 + 1);
    ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);

    // The file the program starts with: global properties only.
    QPL::AgentConfig config;
    QPL::InstanceConfig* instance = config.createInstance(QPL::String(""));
    QPL::ConfigSection* global = instance->addSection(QPL::String("GLOBAL"));
    global->writeEntry(QPL::String("WIN_USER"), QPL::String("ops"));
    char* cipher = nullptr;
    uint32_t cipher_length = 0;
    ASSERT_EQ(0, CRY_Encrypt(reinterpret_cast<const unsigned char*>(kStoredSecret),
                             static_cast<uint32_t>(std::strlen(kStoredSecret)), &cipher,
                             &cipher_length, "AES256", "keyfile"));
    global->writeEntry(QPL::String("STORE_CRED"),
                       QPL::String(std::string(cipher, cipher_length).c_str()));
    CRY_Free(cipher);
    ASSERT_TRUE(QPL::ConfigWriter(false).writeConfig(&config, QPL::String("xd"), QPL::String("")));

    std::string definition = kDefinition;
    for (size_t at; (at = definition.find("DIR/")) != std::string::npos;)
      definition.replace(at, 3, dir_);
    WriteFile(dir_ + "/agent.xml", definition);
    WriteFile(dir_ + "/kxd.atr", kAttributes);
    WriteFile(dir_ + "/list.sh", "echo first line\necho second line\nexit 0\n");
    // What a script finds of the configuration in its environment.
    WriteFile(dir_ + "/env.sh", "env | grep -e CRED -e PASSWORD -e WIN_USER | sort\necho end\n");

    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_, "-hex"}, {},
                                     qtest::NamedDirectory("gnxhost_config_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    log_ = std::make_unique<HubLog>(hub_.get());
    host_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{GNXHOST, "TEST"},
        std::vector<std::string>{"AGENT_REF_FILE=" + dir_ + "/agent.xml", "VEXO_HOSTNAME=GNXCFG",
                                 "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                                 "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y",
                                 "QUENDAL_HOME=" + home_, "KEYFILE_DIR=" + home_ + "/keys",
                                 "QFN_RAS1=ERROR (COMP:GNX ALL) (COMP:QGN ALL)",
                                 "QFN_TRACE_FILE=" + dir_ + "/trace.log"},
        dir_);
    ASSERT_GE(Wait("REGISTER"), 0) << hub_->seen();
    ASSERT_GE(Wait("HEARTBEAT"), 0) << hub_->seen();
  }

  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(30)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
  }

  int Wait(const char* prefix, size_t from = 0, int seconds = 30) {
    return log_->WaitFor(
        from, [prefix](const std::string& l) { return StartsWith(l, prefix); }, seconds);
  }

  // Sends the command as a take-action and gives the decoded answer row of the take-action
  // table ("" when none came).
  std::string TakeAction(const std::string& command) {
    const size_t from = log_->size();
    hub_->Send("report " + node_ + " QRM CLACTRMT - \"CLCMD:EQ:" + command + "\"");
    int at = log_->WaitFor(from, [](const std::string& l) {
      return StartsWith(l, "DECODED ") && l.find(" CLACTRMT ") != std::string::npos;
    });
    return at < 0 ? "" : log_->lines()[static_cast<size_t>(at)];
  }

  // The status rows of one action (its name begins with the text) from `from` on, once
  // `count` of them are there.
  std::vector<std::string> StatusRows(size_t from, const std::string& name, size_t count) {
    auto of_action = [&] {
      std::vector<std::string> rows;
      for (const std::string& row : log_->Decoded(from, "KXDTAS"))
        if (qtest::QuotedField(row, "Name").rfind(name, 0) == 0) rows.push_back(row);
      return rows;
    };
    log_->WaitFor(from, [&](const std::string&) { return of_action().size() >= count; });
    return of_action();
  }

  std::string ConfigPath() const {
    return Narrow(QPL::ProductConfigPath(QPL::String("xd"), QPL::String("")));
  }

  // The value of an entry of a section of the file, through the configuration model.
  std::string FileEntry(const char* section, const char* id, const char* name) {
    QPL::AgentConfig config;
    EXPECT_TRUE(QPL::ConfigParser::parseConfigFromFile(ConfigPath().c_str(), &config));
    QPL::Array<QPL::String> instances = config.getInstanceNames();
    if (instances.getSize() == 0) return "";
    QPL::InstanceConfig* instance = config.getInstance(instances[0]);
    for (unsigned i = 0; i < instance->getNumSections(); ++i) {
      QPL::ConfigSection* s = instance->getSection(i);
      if (Narrow(s->getName()) != section || Narrow(s->getID()) != id) continue;
      QPL::String value;
      s->getEntryValue(QPL::String(name), value);
      return Narrow(value);
    }
    return "";
  }

  const std::string node_ = "GNXCFG:XD";
  std::string dir_, home_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
  std::unique_ptr<HubLog> log_;
};

TEST_F(ConfigCommandsEndToEnd,
       AddedInstancesRegisterWithTheirSecretsKeptAndTasksReportTheirOutput) {
  // The status table's rows are events: a situation on it receives each action's rows.
  hub_->Send("event " + node_ + " TASKS KXDAGENT KXDTAS 0 - TSKTYPE:EQ:1");
  const int started = Wait("STARTED");
  ASSERT_GE(started, 0) << hub_->seen();

  size_t from = log_->size();
  std::string answer = TakeAction("ADDCONFIG [Inst:A][WIN_HOST=h1][WIN_PASSWORD=s3cret]");
  ASSERT_NE("", answer) << hub_->seen();
  EXPECT_EQ("0", qtest::QuotedField(answer, "Result")) << answer;
  EXPECT_EQ("Section successfully added.", qtest::QuotedField(answer, "Message")) << answer;

  // The configuration discovery group rescanned: the instance is a subnode now.
  int registered = log_->WaitFor(from, [](const std::string& l) {
    return StartsWith(l, "SUBNODES ") &&
           qtest::QuotedField(l, "list").find("XD:A:Ins") != std::string::npos;
  });
  ASSERT_GE(registered, 0) << hub_->seen();
  const std::string registration = log_->lines()[static_cast<size_t>(registered)];
  EXPECT_EQ("%XDS.SUBNODE", qtest::QuotedField(registration, "affinity").substr(0, 12))
      << registration;

  std::vector<std::string> added = StatusRows(from, "ADDCONFIG", 1);
  ASSERT_EQ(1u, added.size()) << hub_->seen();
  EXPECT_EQ("ADDCONFIG [Inst:A][WIN_HOST=h1][WIN_PASSWORD=xxx]",
            qtest::QuotedField(added[0], "Command"));
  EXPECT_EQ("0", qtest::QuotedField(added[0], "Status"));

  // The file: the password enciphered (and deciphering to what was sent), mode 0600.
  struct stat info {};
  ASSERT_EQ(0, stat(ConfigPath().c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  EXPECT_EQ(std::string::npos, ReadFile(ConfigPath()).find(kSecret));
  EXPECT_EQ("h1", FileEntry("Inst", "A", "WIN_HOST"));
  const std::string stored = FileEntry("Inst", "A", "WIN_PASSWORD");
  ASSERT_EQ(0u, stored.rfind("{AES256:keyfile:a}", 0)) << stored;
  unsigned char* plain = nullptr;
  uint32_t plain_length = 0;
  ASSERT_EQ(
      0, CRY_Decrypt(stored.c_str(), static_cast<uint32_t>(stored.size()), &plain, &plain_length));
  EXPECT_EQ(kSecret, std::string(reinterpret_cast<char*>(plain), plain_length));
  CRY_Free(plain);

  // Removing the instance deregisters its subnode.
  from = log_->size();
  answer = TakeAction("REMOVECONFIG [Inst:A]");
  EXPECT_EQ("0", qtest::QuotedField(answer, "Result")) << answer;
  int deregistered = log_->WaitFor(from, [](const std::string& l) {
    return StartsWith(l, "SUBNODES ") &&
           qtest::QuotedField(l, "list").find("XD:A:Ins") != std::string::npos;
  });
  ASSERT_GE(deregistered, 0) << hub_->seen();
  EXPECT_NE(qtest::QuotedField(registration, "operation"),
            qtest::QuotedField(log_->lines()[static_cast<size_t>(deregistered)], "operation"));
  EXPECT_EQ("", FileEntry("Inst", "A", "WIN_HOST")) << "the section left the file";

  // A declared task: one status row per line its script printed, numbered from 1.
  from = log_->size();
  answer = TakeAction("LISTIT");
  EXPECT_EQ("0", qtest::QuotedField(answer, "Result")) << answer;
  std::vector<std::string> listed = StatusRows(from, "List them", 2);
  ASSERT_EQ(2u, listed.size()) << hub_->seen();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(listed[i]);
    EXPECT_EQ(i == 0 ? "first line" : "second line", qtest::QuotedField(listed[i], "Output"));
    EXPECT_EQ(std::to_string(i + 1), qtest::QuotedField(listed[i], "Instance"));
    EXPECT_EQ("List them", qtest::QuotedField(listed[i], "Name"));
    EXPECT_EQ("0", qtest::QuotedField(listed[i], "Status"));
  }

  // An entry the file holds enciphered is a secret whatever its name: a new value is
  // stored enciphered and shown nowhere.
  from = log_->size();
  answer = TakeAction(std::string("ADDCONFIG [Inst:B][STORE_CRED=") + kNewStoredSecret + "]");
  EXPECT_EQ("0", qtest::QuotedField(answer, "Result")) << answer;
  std::vector<std::string> stored_entry = StatusRows(from, "ADDCONFIG", 1);
  ASSERT_EQ(1u, stored_entry.size()) << hub_->seen();
  EXPECT_EQ("ADDCONFIG [Inst:B][STORE_CRED=xxx]", qtest::QuotedField(stored_entry[0], "Command"));
  EXPECT_EQ(0u, FileEntry("Inst", "B", "STORE_CRED").rfind("{AES256:keyfile:a}", 0));

  // A script inherits the configuration's clear values, never a deciphered one.
  from = log_->size();
  answer = TakeAction("SHOWENV");
  EXPECT_EQ("0", qtest::QuotedField(answer, "Result")) << answer;
  ASSERT_GE(log_->WaitFor(from,
                          [](const std::string& l) {
                            return StartsWith(l, "DECODED ") &&
                                   qtest::QuotedField(l, "Output") == "end";
                          }),
            0)
      << hub_->seen();
  std::vector<std::string> environment;
  for (const std::string& row : log_->Decoded(from, "KXDTAS"))
    environment.push_back(qtest::QuotedField(row, "Output"));
  EXPECT_NE(std::find(environment.begin(), environment.end(), "WIN_USER=ops"), environment.end())
      << hub_->seen();
  for (const std::string& line : environment) {
    EXPECT_NE(0u, line.rfind("STORE_CRED=", 0)) << line;
    EXPECT_EQ(std::string::npos, line.find("PASSWORD_1=")) << line;
  }

  // Stopped, so that the trace and the operations log are complete.
  kill(host_->pid(), SIGTERM);
  EXPECT_EQ(0, host_->Finish(30));
  host_.reset();
  const std::string trace = ReadFile(dir_ + "/trace.log");
  EXPECT_NE(std::string::npos, trace.find("WIN_PASSWORD=xxx")) << "the trace was not written";
  std::string oplog;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    if (entry.path().extension() == ".LG0") oplog = entry.path().string();
  ASSERT_NE("", oplog) << "no operations log in " << dir_;
  struct stat oplog_info {};
  ASSERT_EQ(0, stat(oplog.c_str(), &oplog_info));
  EXPECT_EQ(0600u, oplog_info.st_mode & 0777) << oplog;
  EXPECT_NE(std::string::npos, ReadFile(oplog).find("Executed <ADDCONFIG [Inst:A]"))
      << "the operations log records the commands";

  // No file the run wrote and no row the agent sent shows any of the secrets, as text or
  // in hexadecimal. The one exception is the take-action answer: it goes back to the
  // server that sent the command, whose request selects the row by the command's text,
  // so it carries the command as sent.
  std::vector<std::string> rows;
  bool answer_row = false;  // the double decodes each row before its hexadecimal form
  for (const std::string& line : log_->lines()) {
    if (StartsWith(line, "DECODED "))
      answer_row = line.find(" CLACTRMT ") != std::string::npos;
    else if (!StartsWith(line, "ROW "))
      answer_row = false;
    if ((StartsWith(line, "DECODED ") || StartsWith(line, "ROW ")) && !answer_row)
      rows.push_back(line);
  }
  EXPECT_GT(rows.size(), 10u) << "status rows, heartbeat and the discovery group's rows";
  for (const std::string secret : {kSecret, kStoredSecret, kNewStoredSecret}) {
    SCOPED_TRACE(secret);
    size_t searched = 0;
    EXPECT_EQ(std::vector<std::string>{}, FilesHolding({dir_, home_}, secret, &searched));
    EXPECT_GE(searched, 5u) << "definition, scripts, trace, operations log, configuration";
    for (const std::string& line : rows) {
      EXPECT_EQ(std::string::npos, line.find(secret)) << line;
      EXPECT_EQ(std::string::npos, line.find(Hex(secret))) << line;
    }
  }
}

}  // namespace
