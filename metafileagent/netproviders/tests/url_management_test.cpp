// The URL management block: allocation and its checks, the sample set, the stops by
// situation and by take action with their deletion rows, and the configuration file.
#include "xdpudp/url_management.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qreg/registry.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/url_action_hooks.h"
#include "xdpudp/url_config_requests.h"
#include "xdpudp/url_updates.h"

namespace {

namespace fs = std::filesystem;

struct Row {
  int32_t sequence;
  std::vector<std::string> values;  // URL, User_Name, Status
};
std::vector<Row> rows;
std::vector<std::vector<std::string>> log_messages;

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

void RecordRow(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
  Row row{source->DataSequence, {}};
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    row.values.push_back(a->AttrValue);
  rows.push_back(row);
}

void RecordLog(DP_Anchor*, int number, const char* t1, const char* t2, const char* t3, const char*,
               SourceEntry*) {
  log_messages.push_back({std::to_string(number), Text(t1), Text(t2), Text(t3)});
}

// A Managed_URL source of three attributes (URL, User_Name, Status) whose rows the
// test's data-collector link records.
class ManagedURLsource {
 public:
  ManagedURLsource() {
    const char* names[] = {"URL", "User_Name", "Status"};
    AttributeEntry** link = &source_.pATR;
    for (const char* name : names) {
      auto* attribute = static_cast<AttributeEntry*>(calloc(1, sizeof(AttributeEntry) + 1100));
      strcpy(attribute->AttrName, name);
      attribute->MaxAttrValueSize = strcmp(name, "User_Name") == 0 ? 8 : 1024;
      strcpy(attribute->AttrValue, "stale");
      *link = attribute;
      link = &attribute->pNext;
    }
    source_.DataSequence = 17;
  }
  ~ManagedURLsource() {
    for (AttributeEntry* a = source_.pATR; a != nullptr;) {
      AttributeEntry* next = a->pNext;
      free(a);
      a = next;
    }
  }
  SourceEntry* get() { return &source_; }

 private:
  SourceEntry source_{};
};

class URLmanagement : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("url_mgmt_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("QAV_WORK_PATH", (dir_.string() + "/").c_str(), 1);
    ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
    QAV0_UpdateProductSpec(32, "QAVPURLS");
    QAVP_RuntimeServices table{};
    table.QueueAndWaitDCHstatus = RecordRow;
    table.SendDPlogMessage = RecordLog;
    QAVP_RegisterRuntimeServices(&table);
    rows.clear();
    log_messages.clear();
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_HTTP, 0);
    ASSERT_NE(anchor_, nullptr);
    anchor_->pHttpSE = source_.get();
  }
  void TearDown() override {
    QAVP_ReleaseUMB();
    anchor_->pHttpSE = nullptr;
    xdpudp::DestroyAnchor(anchor_);
    QAVP_RegisterRuntimeServices(nullptr);
    for (const char* name : {"QAVP_URL_DATASET_PERIOD", "QAVP_URL_ISP_NAME", "QAV_WORK_PATH",
                             "QAVP_HTTP_PROXY_PASSWORD", "QAVP_HTTP_PROXY_USERID"})
      unsetenv(name);
    fs::remove_all(dir_);
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  URLmanagementBlock* Start(const std::string& config = "") {
    if (!config.empty()) WriteFile("QAVPURLS", config);
    QAVP_InitializeUMB(anchor_);
    return QAVP_URLmanagementBlock();
  }
  // URL, interval and owners of every entry, in list order.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (URLrequestEntry* e = QAVP_URLmanagementBlock()->pFirstURE; e != nullptr; e = e->pNext) {
      std::string line = std::string(e->URL) + " " + std::to_string(e->StatusInterval);
      for (URLownerEntry* o = e->pOwner.get(); o != nullptr; o = o->pNext.get())
        line += std::string(" ") + o->Owner + "/" + o->Alias;
      out.push_back(line);
    }
    return out;
  }

  fs::path dir_;
  ManagedURLsource source_;
  DP_Anchor* anchor_ = nullptr;
};

TEST_F(URLmanagement, BlockFromSettingsOncePerProcess) {
  setenv("QAVP_URL_ISP_NAME", std::string(70, 'i').c_str(), 1);
  URLmanagementBlock* block = Start();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->ISPname, std::string(64, 'i'));
  EXPECT_EQ(block->DefaultSampleInterval, 300);
  EXPECT_EQ(block->PageObjectsReport, 1);
  EXPECT_EQ(block->ConfigFilePath, (dir_ / "QAVPURLS").string());
  EXPECT_EQ(block->StatisticsFilePath, (dir_ / "URLSTATS.csv").string());
  QAVP_InitializeUMB(anchor_);
  EXPECT_EQ(QAVP_URLmanagementBlock(), block);
}

TEST_F(URLmanagement, ISPnameFromTheISPfileOrLAN) {
  struct Case {
    const char* record;
    const char* name;
  } cases[] = {{"   Acme Online\r\n", "Acme"}, {"\n", "LAN"}, {"", "LAN"}, {"Net\r\n", "Net"}};
  for (const Case& c : cases) {
    WriteFile("ISP.ID", c.record);
    QAVP_InitializeUMB(anchor_);
    EXPECT_STREQ(QAVP_URLmanagementBlock()->ISPname, c.name) << c.record;
    QAVP_ReleaseUMB();
  }
  fs::remove(dir_ / "ISP.ID");
  EXPECT_STREQ(Start()->ISPname, "LAN");
}

TEST_F(URLmanagement, ProxyPasswordNeverTracedUserIDWithoutDomainBackslashes) {
  qtest::TraceCapture trace;
  setenv("QAVP_HTTP_PROXY_PASSWORD", "s3cr3t-Pa55", 1);
  setenv("QAVP_HTTP_PROXY_USERID", "\\\\DOMAIN\\joe", 1);
  URLmanagementBlock* block = Start();
  EXPECT_EQ(block->ProxyUserID, "DOMAIN\\joe");
  EXPECT_EQ(block->ProxyPassword, "s3cr3t-Pa55");
  EXPECT_TRUE(trace.Has("ProxyUser <DOMAIN\\joe>"));
  EXPECT_FALSE(trace.Has("s3cr3t"));
}

TEST_F(URLmanagement, AllocationChecks) {
  Start();
  int already = -1;
  URLrequestEntry* entry = QAVP_AllocateHTTPrequestBlock(anchor_, "http://Example.org/a", "Home", 0,
                                                         "SIT1", 150, &already);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(already, 0);
  EXPECT_EQ(entry->CachePercent, 0);
  EXPECT_EQ(entry->SampleSetSize, 3);
  EXPECT_EQ(entry->CurrentRespTimeArray.size(), 3u);
  EXPECT_EQ(entry->HTTPversion, 1);
  EXPECT_EQ(QAVP_FindURE(entry), 1);
  EXPECT_EQ(log_messages.at(0),
            (std::vector<std::string>{"84", "http://Example.org/a", "SIT1", "300"}));

  // Case-blind duplicate: refused with the out value 1, no owner added.
  EXPECT_EQ(QAVP_AllocateHTTPrequestBlock(anchor_, "HTTP://EXAMPLE.ORG/A", nullptr, 0, "SIT2", 0,
                                          &already),
            nullptr);
  EXPECT_EQ(already, 1);
  EXPECT_EQ(entry->OwnerCount, 1);

  struct Refused {
    std::string url, owner, alias;
  } refused[] = {
      {"http://x.org/" + std::string(1015, 'p'), "U", ""},  // 1028 characters
      {"http://x.org/a b", "U", ""},
      {"http://x.org/a\r\nHost: evil", "U", ""},
      {"http://x.org/tab\t", "U", ""},
      {"http://x.org/ok", "U\n", ""},
      {"http://x.org/ok", "U", "al\x01ias"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(QAVP_AllocateHTTPrequestBlock(anchor_, r.url.c_str(),
                                            r.alias.empty() ? nullptr : r.alias.c_str(), 0,
                                            r.owner.c_str(), 0, &already),
              nullptr)
        << r.url;
    EXPECT_EQ(already, 0);
  }
  EXPECT_NE(
      QAVP_AllocateHTTPrequestBlock(anchor_, ("http://x.org/" + std::string(1014, 'p')).c_str(),
                                    nullptr, 0, "U", 0, nullptr),
      nullptr);  // 1027 characters
  EXPECT_EQ(QAVP_URLmanagementBlock()->ManagedURLcount, 2);
}

TEST_F(URLmanagement, NoBlockNoEntry) {
  qtest::TraceCapture trace;
  EXPECT_EQ(QAVP_AllocateHTTPrequestBlock(anchor_, "http://a", nullptr, 0, "U", 0, nullptr),
            nullptr);
  EXPECT_TRUE(trace.Has("Unable to allocate new URE.  URLmanagementBlock not available."));
  EXPECT_EQ(QAVP_FindURE(nullptr), 0);
  EXPECT_EQ(QAVP_StopActionURLrequest(anchor_, nullptr, "http://a", "U"), 0);
}

TEST_F(URLmanagement, SampleSetValues) {
  struct Case {
    const char* period;
    int requested;
    int interval;
    int sampleSet;
  } cases[] = {{nullptr, 30, 60, 15}, {nullptr, 5000, 300, 3}, {nullptr, 0, 300, 3},
               {nullptr, -5, 300, 3}, {nullptr, 120, 120, 7},  {"100", 30, 33, 3},
               {"100", 600, 33, 3},   {"100", 0, 33, 3}};
  for (const Case& c : cases) {
    if (c.period != nullptr)
      setenv("QAVP_URL_DATASET_PERIOD", c.period, 1);
    else
      unsetenv("QAVP_URL_DATASET_PERIOD");
    Start();
    URLrequestEntry* entry = QAVP_AllocateHTTPrequestBlock(anchor_, "http://a.org", nullptr,
                                                           c.requested, "U", 0, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->StatusInterval, c.interval) << c.requested;
    EXPECT_EQ(entry->SampleSetSize, c.sampleSet) << c.requested;
    QAVP_ReleaseUMB();
  }
}

TEST_F(URLmanagement, SituationStopRemovesItsOwnerDeletionRowForTheLast) {
  Start("http://a.org USER=SIT1,SIT2\n");
  URLrequestEntry* entry = QAVP_URLmanagementBlock()->pFirstURE;
  ASSERT_NE(entry, nullptr);
  // A second owner joins only through the list itself (allocation never adds owners).
  auto second = std::make_unique<URLownerEntry>();
  strcpy(second->Owner, "SIT2");
  strcpy(second->Alias, kNoAlias);
  entry->pOwner->pNext = std::move(second);
  entry->OwnerCount = 2;

  QAVP_StopSitHTTPrequest(anchor_, "SIT3");
  EXPECT_EQ(entry->OwnerCount, 2);
  QAVP_StopSitHTTPrequest(anchor_, "sit1");  // its upper-case form names SIT1
  EXPECT_EQ(entry->OwnerCount, 1);
  EXPECT_TRUE(rows.empty());
  QAVP_StopSitHTTPrequest(anchor_, "SIT2");
  EXPECT_EQ(QAVP_URLmanagementBlock()->pFirstURE, nullptr);
  EXPECT_EQ(QAVP_URLmanagementBlock()->ManagedURLcount, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sequence, 221);
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"http://a.org", "SIT2", ""}));
  EXPECT_EQ(source_.get()->DataSequence, 17);
  EXPECT_EQ(log_messages.back(),
            (std::vector<std::string>{"85", "http://a.org", "SIT2", "(null)"}));
}

TEST_F(URLmanagement, TakeActionRemove) {
  Start();
  URLrequestEntry* entry =
      QAVP_AllocateHTTPrequestBlock(anchor_, "http://a.org/x", nullptr, 0, "alice", 0, nullptr);
  ASSERT_NE(entry, nullptr);
  ActionEntry action{};
  EXPECT_EQ(QAVP_StopActionURLrequest(anchor_, &action, "HTTP://A.ORG/X", "bob"), 0);
  EXPECT_EQ(action.ActionStatus, 13);
  ASSERT_NE(action.ActionResult, nullptr);
  EXPECT_STREQ(action.ActionResult,
               "Unable to remove URL [http://a.org/x]. URL's owning user ID [alice] does not "
               "match requesting user ID [BOB]");
  EXPECT_EQ(action.ActionResultLength, static_cast<int>(strlen(action.ActionResult)));
  EXPECT_EQ(QAVP_FindURE(entry), 1);
  EXPECT_TRUE(rows.empty());
  QAV0_FreeStorage(&action.ActionResult);

  // The owner, in any case: removed, and the deletion row names it as it was stored.
  EXPECT_EQ(QAVP_StopActionURLrequest(anchor_, nullptr, "http://a.org/X", "ALICE"), 1);
  EXPECT_EQ(QAVP_URLmanagementBlock()->pFirstURE, nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"http://a.org/x", "alice", ""}));
}

// DP_CONFIG take actions: URLADD with its keywords, URLREMOVE by another user and by the
// owner, and the checks of the request table and the product.
TEST_F(URLmanagement, ConfigurationRequests) {
  Start();
  QAV0_UpdateProductSpec(1, "VQ");
  struct Case {
    const char* owner;
    const char* parm;
    int status;
    const char* result;  // null: no result text
  } cases[] = {
      {"SIT", "URLADD URL=a.org/x ALIAS=Home INTERVAL=120 USER=alice CACHE= 20", 0, nullptr},
      {"SIT", "URLADD URL=http://b.org USER=", 0, nullptr},
      {"_POLNAME_", "URLADD URL=HTTP:\\\\c.org/p", 0, nullptr},
      // Without a scheme and without USER=: http:// and the action's owner.
      {"OPS", "URLADD URL=d.org/q", 0, nullptr},
      {"SIT", "URLADD ALIAS=x", -1, "Request parameter syntax or value invalid ALIAS=x"},
      {"SIT", "URLREMOVE URL=http://a.org/x USER=bob", 13,
       "Unable to remove URL [http://a.org/x]. URL's owning user ID [alice] does not match "
       "requesting user ID [BOB]"},
      {"SIT", "URLREMOVE URL=a.org/x USER=alice", 0, nullptr},
      {"SIT", "URLFETCH URL=x", -1, "Invalid request URLFETCH rejected"},
      {"SIT", "URLADD", -1, "Request parameter not included"},
      {"SIT", "VZADD x", -1, "Request VZADD unsupported for product VZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parm);
    ActionEntry action{};
    action.ActionOwner = const_cast<char*>(c.owner);
    action.ActionParm = const_cast<char*>(c.parm);
    QAVP_ScheduleDPconfigurationRequest(anchor_, &action);
    EXPECT_EQ(action.ActionStatus, c.status);
    if (c.result == nullptr)
      EXPECT_EQ(action.ActionResult, nullptr);
    else if (action.ActionResult != nullptr)
      EXPECT_STREQ(action.ActionResult, c.result);
    else
      ADD_FAILURE() << "no result text";
    QAV0_FreeStorage(&action.ActionResult);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"http://b.org 300 SIT/    ",
                                                 "http://c.org/p 300 TAKE_ACTION/    ",
                                                 "http://d.org/q 300 OPS/    "}));
  EXPECT_EQ(QAVP_URLmanagementBlock()->ConfigurationUpdate, 1);
}

// URLADD and URLREMOVE in the engine's own program: each success raises its console message
// through the framework's message command (the double of tests/peers/qgnmesg, found through
// the registry's BinPath), a long URL cut so that the user and the interval stay.
class ConsoleRequests : public URLmanagement {
 public:
  void TestBody() override {}
  void Run() {
    SetUp();
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                             "SOFTWARE\\Quendal\\QAV\\Ver620\\Primary\\Configuration", &key),
              0);
    ASSERT_EQ(QREG_SetValue(key, "BinPath", QREG_SZ, QGNMESG_DOUBLE_DIR,
                            static_cast<uint32_t>(strlen(QGNMESG_DOUBLE_DIR) + 1)),
              0);
    QREG_CloseKey(key);
    QAV0_SetDPstartMode(1);
    Start();
    QAV0_UpdateProductSpec(1, "VQ");
    const std::string longURL = "http://long.org/" + std::string(250, 'p');
    const std::string longUser(230, 'u');
    for (const std::string& parm :
         {std::string("URLADD URL=d.org/q"), "URLADD URL=" + longURL + " USER=bob INTERVAL=60",
          "URLADD URL=e.org USER=" + longUser, std::string("URLREMOVE URL=d.org/q USER=SIT"),
          "URLREMOVE URL=" + longURL + " USER=bob",
          std::string("URLREMOVE URL=d.org/q USER=SIT")}) {
      ActionEntry action{};
      action.ActionOwner = const_cast<char*>("SIT");
      action.ActionParm = const_cast<char*>(parm.c_str());
      QAVP_ScheduleDPconfigurationRequest(anchor_, &action);
      printf("status=%d\n", action.ActionStatus);
      QAV0_FreeStorage(&action.ActionResult);
    }
    fflush(stdout);
    TearDown();
  }
};

QTEST_CHILD(ConsoleRequests) { ConsoleRequests().Run(); }

TEST(URLconsole, RequestsRaiseTheirConsoleMessages) {
  ASSERT_EQ(access(QGNMESG_DOUBLE_DIR "/QGNMESG", X_OK), 0)
      << "the message command's double is missing";
  std::string dir = fs::temp_directory_path() / ("url_console_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string record = dir + "/record.txt";
  qtest::ChildProcess child(
      {qtest::SelfProgram(), "--child", "ConsoleRequests"},
      {"QUENDAL_REGISTRY_DB=" + dir + "/registry.db", "QGNMESG_RECORD=" + record});
  ASSERT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 60));
  EXPECT_EQ(child.Finish(30), 0) << output;
  // The last remove finds nothing: it fails and raises no message.
  EXPECT_NE(output.find("status=0\nstatus=0\nstatus=0\nstatus=0\nstatus=0\nstatus=-1\n"),
            std::string::npos)
      << output;
  std::ifstream in(record);
  std::vector<std::string> texts;
  std::vector<std::string> categories;
  for (std::string line, previous; std::getline(in, line); previous = line) {
    if (line.rfind("arg[URL ", 0) == 0) texts.push_back(line.substr(4, line.size() - 5));
    if (previous == "arg[-c]") categories.push_back(line);
  }
  const std::string longURL = "http://long.org/" + std::string(250, 'p');
  const std::string longUser(230, 'u');
  std::string noRoom = "URL  monitoring started for user " + longUser + " interval 300";
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "URL http://d.org/q monitoring started for user SIT interval 300",
                "URL " + longURL.substr(0, 198) + " monitoring started for user bob interval 60",
                noRoom.substr(0, 255),
                "URL http://d.org/q monitoring stopped for user SIT",
                "URL " + longURL.substr(0, 212) + " monitoring stopped for user bob",
            }));
  EXPECT_EQ(categories, std::vector<std::string>(5, "arg[ActionStatus]"));
  for (const std::string& text : texts) EXPECT_LE(text.size(), 255u);
  fs::remove_all(dir);
}

// MNLADD and MNLREMOVE go to the SNMP provider's slot of the action hooks with their
// parameter; its failure without a text of its own gets the syntax text. The names are
// case-sensitive, and another product refuses them.
std::string handed_over;
void RecordNodeRequest(DP_Anchor*, ActionEntry* entry, const char* name, const char* parameter) {
  handed_over = std::string(name) + "|" + parameter;
  if (strcmp(name, "MNLREMOVE") == 0) entry->ActionStatus = -1;
}

TEST_F(URLmanagement, ManagedNodeRequestsThroughTheHooks) {
  Start();
  QAVP_ActionHooks saved = QAVP_ActionHooksTable();
  QAVP_ActionHooks hooks = saved;
  hooks.ManagedNodeListRequest = &RecordNodeRequest;
  QAVP_RegisterActionHooks(&hooks);
  struct Case {
    const char* product;
    const char* parm;
    int status;
    const char* result;  // null: no result text
    const char* handed;
  } cases[] = {
      {"VQ", "  MNLADD LIST=l NODE=a, b", 0, nullptr, "MNLADD|LIST=l NODE=a, b"},
      {"VQ", "MNLREMOVE LIST=l NODE=a", -1,
       "Request parameter syntax or value invalid LIST=l NODE=a", "MNLREMOVE|LIST=l NODE=a"},
      {"VQ", "mnladd LIST=l NODE=a", -1, "Invalid request mnladd rejected", ""},
      {"VQ", "MNLADD", -1, "Request parameter not included", ""},
      {"KX", "MNLADD LIST=l NODE=a", -1, "Request MNLADD unsupported for product VQ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parm);
    handed_over.clear();
    QAV0_UpdateProductSpec(1, c.product);
    ActionEntry action{};
    action.ActionParm = const_cast<char*>(c.parm);
    QAVP_ScheduleDPconfigurationRequest(anchor_, &action);
    EXPECT_EQ(action.ActionStatus, c.status);
    EXPECT_EQ(handed_over, c.handed);
    if (c.result == nullptr)
      EXPECT_EQ(action.ActionResult, nullptr);
    else if (action.ActionResult != nullptr)
      EXPECT_STREQ(action.ActionResult, c.result);
    else
      ADD_FAILURE() << "no result text";
    QAV0_FreeStorage(&action.ActionResult);
  }
  QAV0_UpdateProductSpec(1, "VQ");
  QAVP_RegisterActionHooks(&saved);
}

TEST_F(URLmanagement, ConfigurationRecords) {
  qtest::TraceCapture trace;
  Start(
      "* comment\n"
      "\n"
      "     \n"
      "a.org/b USER=A,B INTERVAL=30\r\n"
      "http://c.org USER=ALIAS=x\n"
      "HTTPS://d.org interval=5000 alias=Dee cache=40\n"
      "HTTP:\\\\e.org/f\n"
      "abcdefg\n"
      "g.org INTERVAL=abc CACHE=zz user=QQ\n" +
      std::string("h.org/") + std::string(1020, 'h') + "\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{
                           "http://a.org/b 60 A/    ",
                           "http://c.org 300 INITCNFG/x",
                           "HTTPS://d.org 300 INITCNFG/Dee",
                           "http://e.org/f 300 INITCNFG/    ",
                           "abcdefg 300 INITCNFG/    ",
                           "http://g.org 300 QQ/    ",
                       }));
  EXPECT_EQ(QAVP_URLmanagementBlock()->pFirstURE->pNext->pNext->CachePercent, 40);
  EXPECT_TRUE(
      trace.Has("Non-numeric value specified on INTERVAL= parameter for URL <http://g.org>"));
  EXPECT_TRUE(trace.Has("Non-numeric value specified on CACHE= parameter for URL <http://g.org>"));
  EXPECT_TRUE(trace.Has("is too large. Maximum length allowed: 1024"));
  EXPECT_TRUE(trace.Has("10 records read from URL configuration file"));
}

TEST_F(URLmanagement, ConfigurationFileRewritten) {
  Start("a.org INTERVAL=30 USER=JOE ALIAS=HOME\nb.org INTERVAL=9000 CACHE=5 USER=ANN\n");
  QAVP_AllocateHTTPrequestBlock(anchor_, "http://c.org", nullptr, 120, "SIT", 0, nullptr);
  QAVP_SetURLconfigurationUpdate();
  EXPECT_EQ(QAVP_URLmanagementBlock()->ConfigurationUpdate, 1);
  QAVP_UpdateURLconfigurationFile(anchor_);
  EXPECT_EQ(ReadFile("QAVPURLS"),
            "http://a.org INTERVAL=60 CACHE=0 USER=JOE ALIAS=HOME\n"
            "http://b.org INTERVAL=300 CACHE=5 USER=ANN\n"
            "http://c.org INTERVAL=120 CACHE=0 USER=SIT\n");
  for (const auto& file : fs::directory_iterator(dir_))
    EXPECT_EQ(file.path().filename(), "QAVPURLS");
  // The rewritten file loads the same list.
  std::vector<std::string> before = Entries();
  QAVP_ReleaseUMB();
  Start();
  EXPECT_EQ(Entries(), before);
}

// A rewrite killed at any point leaves the old list or the new one in the file, whole.
TEST_F(URLmanagement, RewriteKilledLeavesOldOrNewFile) {
  Start();
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  for (int i = 0; i < 2500; ++i) {
    std::string url = "http://host" + std::to_string(i) + ".example.org/page";
    URLrequestEntry* entry =
        QAVP_AllocateHTTPrequestBlock(anchor_, url.c_str(), nullptr, 120, "OWNER0", 0, nullptr);
    ASSERT_NE(entry, nullptr);
    for (int o = 1; o < 4; ++o) {
      auto owner = std::make_unique<URLownerEntry>();
      snprintf(owner->Owner, sizeof owner->Owner, "OWNER%d", o);
      strcpy(owner->Alias, kNoAlias);
      owner->pNext = std::move(entry->pOwner);
      entry->pOwner = std::move(owner);
      ++entry->OwnerCount;
    }
  }
  auto setInterval = [block](int interval) {
    for (URLrequestEntry* e = block->pFirstURE; e != nullptr; e = e->pNext)
      e->StatusInterval = interval;
  };
  setInterval(60);
  const std::string oldText = xdpudp::URLconfigurationText(block);
  setInterval(120);
  const std::string newText = xdpudp::URLconfigurationText(block);
  ASSERT_EQ(std::count(oldText.begin(), oldText.end(), '\n'), 10000);
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    setInterval(60);
    QAVP_UpdateURLconfigurationFile(anchor_);
    ASSERT_EQ(ReadFile("QAVPURLS"), oldText);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int interval = 120;; interval = interval == 120 ? 60 : 120) {
        setInterval(interval);
        QAVP_UpdateURLconfigurationFile(anchor_);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string text = ReadFile("QAVPURLS");
    EXPECT_TRUE(text == oldText || text == newText)
        << "round " << round << ": " << text.size() << " bytes";
    // What a kill leaves besides the file is an unfinished temporary, never read.
    for (const auto& file : fs::directory_iterator(dir_)) {
      std::string name = file.path().filename();
      if (name != "QAVPURLS") fs::remove(file.path());
    }
  }
  // The list loads back whole.
  QAVP_ReleaseUMB();
  Start();
  EXPECT_EQ(QAVP_URLmanagementBlock()->ManagedURLcount, 2500);
}

// The update pass: the rows of every ready result, one per owner, with its Status; an
// error result keeps the sample set's slot, a result with objects still coming waits.
TEST_F(URLmanagement, UpdatePassSendsReadyResults) {
  Start();
  URLrequestEntry* ok =
      QAVP_AllocateHTTPrequestBlock(anchor_, "http://ok.org", nullptr, 0, "A", 0, nullptr);
  URLrequestEntry* missing =
      QAVP_AllocateHTTPrequestBlock(anchor_, "http://missing.org", nullptr, 0, "B", 0, nullptr);
  URLrequestEntry* waiting =
      QAVP_AllocateHTTPrequestBlock(anchor_, "http://waiting.org", nullptr, 0, "C", 0, nullptr);
  ASSERT_TRUE(ok != nullptr && missing != nullptr && waiting != nullptr);
  auto second = std::make_unique<URLownerEntry>();
  strcpy(second->Owner, "A2");
  strcpy(second->Alias, kNoAlias);
  ok->pOwner->pNext = std::move(second);
  for (URLrequestEntry* e : {ok, missing, waiting}) {
    e->ValidURLstat = 1;
    e->PageSize = 10;
    e->BeginReqTime = {100, 0};
    e->EndReqTime = {100, 250000000};
  }
  missing->SavedActivityStatus = 0x7C4C8019;  // the HTTP layer's not-found status
  waiting->ObjRequestOutstanding = 1;
  ASSERT_TRUE(xdpudp::SendReadyURLrows(anchor_, QAVP_URLmanagementBlock()));
  std::vector<std::vector<std::string>> sent;
  for (const Row& row : rows) {
    EXPECT_EQ(row.sequence, 17);
    sent.push_back(row.values);
  }
  EXPECT_EQ(sent, (std::vector<std::vector<std::string>>{
                      {"http://ok.org", "A", "OK"},
                      {"http://ok.org", "A2", "OK"},
                      {"http://missing.org", "B", "404: resource not found"}}));
  EXPECT_EQ(ok->AvgResponseTime, 250);
  EXPECT_EQ(ok->ResponseTimeSlot, 1);
  EXPECT_EQ(missing->ResponseTimeSlot, 0);
  EXPECT_EQ(missing->TotalSamples, 0);
  EXPECT_EQ(ok->ValidURLstat, 0);
  EXPECT_EQ(missing->ValidURLstat, 0);
  EXPECT_EQ(waiting->ValidURLstat, 1);
}

TEST_F(URLmanagement, ObjectRowsOnlyWithTheReportOnAndTheSource) {
  qtest::TraceCapture trace;
  Start();
  QAVP_DoObjectUpdateDCH("http://h/", 9, "http://h/logo.gif", 17, 512);
  EXPECT_TRUE(trace.Has("HTTP URL Object application is not available"));
  ManagedURLsource objects;  // its first attribute takes the URL, the others stay empty
  anchor_->pHttpObjSE = objects.get();
  QAVP_DoObjectUpdateDCH("http://h/", 9, "http://h/logo.gif", 17, 512);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].values[0], "http://h/");
  QAVP_URLmanagementBlock()->PageObjectsReport = 0;
  QAVP_DoObjectUpdateDCH("http://h/", 9, "http://h/logo.gif", 17, 512);
  EXPECT_EQ(rows.size(), 1u);
  anchor_->pHttpObjSE = nullptr;
}

// A situation's rule start and stop reach the block through the action code's table.
TEST_F(URLmanagement, SituationRulesThroughTheActionHooks) {
  Start();
  xdpudp::AddURLmonitoringActionHooks();
  QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
  ASSERT_NE(hooks.AllocateHTTPrequestBlock, nullptr);
  ASSERT_NE(hooks.StopSitHTTPrequest, nullptr);
  void* entry =
      hooks.AllocateHTTPrequestBlock(anchor_, "http://sit.org", nullptr, 0, "SITX", 0, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(QAVP_FindURE(static_cast<URLrequestEntry*>(entry)), 1);
  hooks.StopSitHTTPrequest(anchor_, "SITX");
  EXPECT_EQ(QAVP_URLmanagementBlock()->pFirstURE, nullptr);
  EXPECT_EQ(rows.size(), 1u);
  QAVP_RegisterActionHooks(nullptr);
}

}  // namespace
