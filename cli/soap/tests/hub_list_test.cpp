// The hub list file: read as the engine and the service manager's dialog write it, hubs
// added and removed by line edits under the file's lock, the backup beside it, the local
// and the fallback hub.
#include "qsoap/hub_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qfn/locked_file.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace {

// The engine directory of this process, set before the engine's settings are first read.
const std::string kDirectory = [] {
  const std::string directory = qtest::FreshDirectory("soap-hubs") + "/HTML";
  mkdir(directory.c_str(), 0755);
  setenv("QOP_DIRECTORY", directory.c_str(), 1);
  return directory;
}();
const std::string kFile = kDirectory + "/qopxhubs.xml";
const std::string kBackup = kDirectory + "/_qopxhubs.xml~";
const std::string kFixtures = std::string(QUENDAL_SOURCE) + "/tests/fixtures/soap/hubs";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::remove(kBackup.c_str());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> Aliases(const WSQL_HubList* list) {
  std::vector<std::string> out;
  for (size_t i = 0; list != nullptr && i < list->size(); ++i)
    out.push_back(list->at(i)->getAlias());
  return out;
}

const char kHubA[] = "<HUB>\n<MALVO_Name>A</MALVO_Name>\n<Alias>a</Alias>\n</HUB>\n";
const char kHubB[] = "<HUB>\n<MALVO_Name>B</MALVO_Name>\n<Alias>b</Alias>\n</HUB>\n";

TEST(HubListFile, AnAddWritesTheExampleAndKeepsTheBackup) {
  const std::string before = "<ENTERPRISE>\n</ENTERPRISE>\n";
  Write(kFile, before);
  ASSERT_EQ(WSQL_Add_New_Hub("HUB_A", "soap2", "hubA", "1918"), 0);
  EXPECT_EQ(Read(kFile),
            "<ENTERPRISE>\n<HUB>\n<MALVO_Name>HUB_A[1918]</MALVO_Name>\n"
            "<Service_Name>soap2</Service_Name>\n<Alias>hubA</Alias>\n</HUB>\n\n</ENTERPRISE>\n");
  EXPECT_EQ(Read(kBackup), before);
  struct stat status {};
  ASSERT_EQ(stat(kFile.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(HubListFile, LineEditsOfAdd) {
  const std::string hub =
      "<HUB>\n<MALVO_Name>N</MALVO_Name>\n<Service_Name>s</Service_Name>\n<Alias>x</Alias>\n"
      "</HUB>\n\n";
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"no end tag: unchanged", std::string("<ENTERPRISE>\n") + kHubA,
       std::string("<ENTERPRISE>\n") + kHubA},
      {"text before the end tag kept", "<ENTERPRISE>\nkept text</ENTERPRISE>\n",
       "<ENTERPRISE>\nkept text\n" + hub + "</ENTERPRISE>\n"},
      {"end tag in any case, rest kept", "<ENTERPRISE>\n</enterprise> <!-- end -->\n",
       "<ENTERPRISE>\n" + hub + "</enterprise> <!-- end -->\n"},
  };
  for (const Case& c : cases) {
    Write(kFile, c.before);
    EXPECT_EQ(WSQL_Add_New_Hub("N", "s", "x", nullptr), 0) << c.what;
    EXPECT_EQ(Read(kFile), c.after) << c.what;
  }
}

TEST(HubListFile, ValuesAreEscapedAndControlCharactersRefused) {
  Write(kFile, "<ENTERPRISE>\n</ENTERPRISE>\n");
  ASSERT_EQ(WSQL_Add_New_Hub("H<1>&2", "svc\"x", "R&D <west>", nullptr), 0);
  FILE* file = WSQL_OpenFile("qopxhubs.xml", nullptr, "read");
  ASSERT_NE(file, nullptr);
  std::unique_ptr<WSQL_HubList> list = WSQL_process_hub_file(nullptr, file);
  std::fclose(file);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_STREQ(list->at(0)->getMalvoName(), "H<1>&2");
  EXPECT_STREQ(list->at(0)->getServicePath(), "svc\"x");
  EXPECT_STREQ(list->at(0)->getAlias(), "R&D <west>");

  const std::string stored = Read(kFile);
  for (const char* value : {"bad\nname", "tab\there", "del\x7f"}) {
    EXPECT_EQ(WSQL_Add_New_Hub("N", "s", value, nullptr), 1) << value;
    EXPECT_EQ(WSQL_Add_New_Hub(value, "s", "a", nullptr), 1) << value;
  }
  EXPECT_EQ(Read(kFile), stored);
}

TEST(HubListFile, ALineOver64KiBIsRefusedAndTheFileUntouched) {
  const std::string before =
      "<ENTERPRISE>\n<!-- " + std::string(100 * 1024, 'x') + " -->\n" + kHubA + "</ENTERPRISE>\n";
  Write(kFile, before);
  EXPECT_EQ(WSQL_Add_New_Hub("N", "s", "x", nullptr), 1);
  EXPECT_EQ(WSQL_Remove_Hubs("#1"), 1);
  EXPECT_EQ(Read(kFile), before);
}

TEST(HubListFile, Removals) {
  const std::string head = "<ENTERPRISE>\n";
  struct Case {
    const char* what;
    std::string before;
    const char* ordinals;
    std::string after;
  } cases[] = {
      {"the first of two, blank lines collapse",
       head + kHubA + "\n\n" + kHubB + "\n\n</ENTERPRISE>\n", "#1",
       head + "\n" + kHubB + "\n</ENTERPRISE>\n"},
      {"both", head + kHubA + kHubB + "</ENTERPRISE>\n", "#1#2", head + "</ENTERPRISE>\n"},
      {"not ascending: up to the first passed", head + kHubA + kHubB + "</ENTERPRISE>\n", "#2#1",
       head + kHubA + "</ENTERPRISE>\n"},
      {"a number naming no hub", head + kHubA + "</ENTERPRISE>\n", "#7",
       head + kHubA + "</ENTERPRISE>\n"},
      {"lines without a tag inside a removed hub stay",
       head + "<HUB>\n<Alias>a</Alias>\nloose text\n</HUB>\n</ENTERPRISE>\n", "#1",
       head + "loose text\n</ENTERPRISE>\n"},
  };
  for (const Case& c : cases) {
    Write(kFile, c.before);
    EXPECT_EQ(WSQL_Remove_Hubs(c.ordinals), 0) << c.what;
    EXPECT_EQ(Read(kFile), c.after) << c.what;
    EXPECT_EQ(Read(kBackup), c.before) << c.what;
  }
  std::remove(kFile.c_str());
  EXPECT_EQ(WSQL_Remove_Hubs("#1"), -1);
  EXPECT_EQ(WSQL_Add_New_Hub("N", "s", "x", nullptr), 0);  // serves, not stored
}

TEST(HubListFile, TheDialogsFileIsReadAndEdited) {
  const std::string dialog = Read(kFixtures + "/dialog_crlf.xml");
  ASSERT_FALSE(dialog.empty());
  Write(kFile, dialog);
  WSQL_StartBlock start;
  std::unique_ptr<WSQL_HubList> list = WSQL_build_hub_list(&start);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Aliases(list.get()), (std::vector<std::string>{"R&D <east>", "west"}));
  const WSQL_Hub* east = list->find("r&d <EAST>");
  ASSERT_NE(east, nullptr);
  EXPECT_STREQ(east->getMalvoName(), "HUB_EAST[1918]");
  EXPECT_EQ(east->verifyUser("SYSADMIN", nullptr), WSQL_QUERY_ACCESS);
  EXPECT_EQ(east->verifyUser("op&1", nullptr), WSQL_QUERY_ACCESS);
  EXPECT_EQ(east->verifyUser("ADMIN2", nullptr), WSQL_UPDATE_ACCESS);
  EXPECT_EQ(east->verifyUser("OTHER", nullptr), WSQL_NO_ACCESS);
  // An empty Query element gives no list.
  EXPECT_NE(list->find("west")->verifyUser("OTHER", "127.0.0.1:5"), WSQL_NO_ACCESS);

  ASSERT_EQ(WSQL_Remove_Hubs("#1"), 0);
  const size_t west = dialog.find("<HUB>\r\n<MALVO_Name>HUB_WEST");
  ASSERT_NE(west, std::string::npos);
  const std::string head = dialog.substr(0, dialog.find("<HUB>"));
  EXPECT_EQ(Read(kFile), head + "\r\n" + dialog.substr(west));
  ASSERT_EQ(WSQL_Add_New_Hub("HUB_NEW", "new", "new", nullptr), 0);
  FILE* file = WSQL_OpenFile("qopxhubs.xml", nullptr, "read");
  ASSERT_NE(file, nullptr);
  list = WSQL_process_hub_file(nullptr, file);
  std::fclose(file);
  EXPECT_EQ(Aliases(list.get()), (std::vector<std::string>{"west", "new"}));
}

TEST(HubListFile, ReadingStopsAtAHubWithoutAliasOrName) {
  Write(kFile, std::string("<ENTERPRISE>\n") + kHubA +
                   "<HUB>\n<MALVO_Name>X</MALVO_Name>\n</HUB>\n" + kHubB + "</ENTERPRISE>\n");
  std::unique_ptr<WSQL_HubList> list = WSQL_build_hub_list(nullptr);
  EXPECT_EQ(Aliases(list.get()), std::vector<std::string>{"a"});
}

TEST(HubListFile, LocalAndFallbackHubs) {
  // An alias SOAP in the file is the local hub: no second local entry.
  Write(kFile,
        "<ENTERPRISE>\n<HUB>\n<MALVO_Name>HUB_L</MALVO_Name>\n<Service_Name>x</Service_Name>"
        "\n<Alias>SOAP</Alias>\n</HUB>\n</ENTERPRISE>\n");
  WSQL_StartBlock inHub;
  inHub.flags = WSQL_START_IN_HUB;
  inHub.serverName = "HUB_L";
  inHub.nodeName = "HUB_L_NODE";
  std::unique_ptr<WSQL_HubList> list = WSQL_build_hub_list(&inHub);
  EXPECT_EQ(Aliases(list.get()), std::vector<std::string>{"SOAP"});
  EXPECT_STREQ(list->at(0)->getServicePath(), "soap");
  EXPECT_NE(inHub.flags & WSQL_START_HAS_SOAP, 0u);

  // Without the file: the local hub, with its path set; in test mode the fallback hub
  // named by the site list's first non-empty line.
  std::remove(kFile.c_str());
  WSQL_StartBlock again;
  again.flags = WSQL_START_IN_HUB;
  again.serverName = "HUB_L";
  again.nodeName = "HUB_L_NODE";
  list = WSQL_build_hub_list(&again);
  EXPECT_EQ(Aliases(list.get()), std::vector<std::string>{"HUB_L_NODE"});
  EXPECT_NE(list->at(0)->getPathSpecification(), nullptr);

  std::ofstream(kDirectory + "/../glb_site.txt") << "\n\nip:#10.1.2.3[1918]\nsecond\n";
  WSQL_StartBlock testMode;
  list = WSQL_build_hub_list(&testMode);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->at(0)->getMalvoName(), "ip:#10.1.2.3[1918]");
  EXPECT_STREQ(list->at(0)->getAlias(), "websql");
  EXPECT_EQ(WSQL_build_hub_list(nullptr), nullptr);
}

TEST(HubListFile, TheRunningListAndTheThreadHook) {
  Write(kFile, "<ENTERPRISE>\n</ENTERPRISE>\n");
  WSQL_HubList running;
  WSQL_setHubList(&running);
  static int started = 0;
  WSQL_setHubThreadStarter([](WSQL_Hub*) { return ++started == 2 ? 12 : 0; });
  ASSERT_EQ(WSQL_Add_New_Hub("HUB_A", "a", "alpha", nullptr), 0);
  EXPECT_EQ(startServerThread("ALPHA"), running.at(0));
  // A thread that cannot start: the hub is neither served nor stored.
  const std::string stored = Read(kFile);
  EXPECT_EQ(WSQL_Add_New_Hub("HUB_B", "b", "beta", nullptr), 12);
  EXPECT_EQ(startServerThread("beta"), nullptr);
  EXPECT_EQ(Read(kFile), stored);
  WSQL_setHubThreadStarter(nullptr);
  WSQL_setHubList(nullptr);
}

TEST(HubListFile, ConcurrentWritersLoseNothing) {
  Write(kFile, "<ENTERPRISE>\n</ENTERPRISE>\n");
  // Another process holds the file's lock for a while: the add waits and stores.
  qtest::ChildProcess holder({"flock", kFile, "sh", "-c", "echo LOCKED; sleep 1"});
  ASSERT_EQ(holder.WaitFor("LOCKED", 10), "LOCKED") << "flock (util-linux) did not run";
  std::vector<std::thread> adders;
  for (int i = 0; i < 8; ++i)
    adders.emplace_back([i] {
      const std::string name = "HUB_" + std::to_string(i);
      EXPECT_EQ(WSQL_Add_New_Hub(name.c_str(), "s", name.c_str(), nullptr), 0);
    });
  for (std::thread& adder : adders) adder.join();
  FILE* file = WSQL_OpenFile("qopxhubs.xml", nullptr, "read");
  ASSERT_NE(file, nullptr);
  std::unique_ptr<WSQL_HubList> list = WSQL_process_hub_file(nullptr, file);
  std::fclose(file);
  std::vector<std::string> aliases = Aliases(list.get());
  std::sort(aliases.begin(), aliases.end());
  EXPECT_EQ(aliases, (std::vector<std::string>{"HUB_0", "HUB_1", "HUB_2", "HUB_3", "HUB_4", "HUB_5",
                                               "HUB_6", "HUB_7"}));
}

TEST(HubListFile, PlantedFifosAndLinksAreRefused) {
  const std::string fifo = kDirectory + "/fifo.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(WSQL_OpenFile("fifo.xml", nullptr, "read"), nullptr);
  EXPECT_EQ(qfn::UpdateLockedFile(fifo, {}, [](const std::string&, std::string*) { return 0; }),
            EINVAL);
  std::remove(kFile.c_str());
  ASSERT_EQ(symlink(fifo.c_str(), kFile.c_str()), 0);
  EXPECT_EQ(WSQL_Remove_Hubs("#1"), -1);
  EXPECT_EQ(WSQL_Add_New_Hub("N", "s", "x", nullptr), ELOOP);
  std::remove(kFile.c_str());
}

}  // namespace
