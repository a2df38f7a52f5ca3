// The hub file as the SOAP engine meets it: its reader lists the hubs and users a save
// wrote, the hubs its own adds wrote survive the dialog's load and save, and a writer
// holding the file's lock makes the other wait, its edit kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>

#include "hub_fixture.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qtest/test_directory.h"

namespace {

using svchubs_test::Editor;
using svchubs_test::ReadAll;

// The engine directory of this process (read once, at the engine's first setting) is the
// dialog's hub directory.
const std::string kBase = [] {
  const std::string base = qtest::FreshDirectory("hubs-engine");
  setenv("QOP_DIRECTORY", (base + "/html").c_str(), 1);
  return base;
}();

// Two IP hubs: the engine lists no hub without an alias, as the dialog's SNA hubs are.
void AddTwoHubs(Editor* e) {
  svchubs::HubRecord& r = e->editor.record();
  r = {};
  r.protocol = "IP.PIPE", r.host = "host1", r.port = "1918", r.alias = r.service = "SOAP";
  r.hasAccess = true, r.query = {"alice", "R&D <x>"}, r.update = {"bob"};
  ASSERT_TRUE(e->editor.AddHubToTree());
  r = {};
  r.protocol = "IP.SPIPE", r.host = "host2", r.port = "3660", r.alias = r.service = "east";
  r.hasAccess = true, r.update = {"carol"};
  ASSERT_TRUE(e->editor.AddHubToTree());
}

std::unique_ptr<WSQL_HubList> EngineList(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  std::unique_ptr<WSQL_HubList> list = WSQL_process_hub_file(nullptr, file);
  std::fclose(file);
  return list;
}

TEST(HubFileEngine, TheEngineReaderListsTheSavedHubsAndUsers) {
  Editor e(kBase);
  AddTwoHubs(&e);
  ASSERT_TRUE(e.editor.SaveHubFile());
  std::unique_ptr<WSQL_HubList> list = EngineList(e.editor.hubFile());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_STREQ(list->at(0)->getMalvoName(), "IP.PIPE:host1[1918]");
  EXPECT_STREQ(list->at(0)->getAlias(), "SOAP");
  EXPECT_STREQ(list->at(1)->getMalvoName(), "IP.SPIPE:host2[3660]");
  EXPECT_STREQ(list->at(1)->getServicePath(), "east");
  struct Access {
    size_t hub;
    const char* user;
    int access;
  } users[] = {
      {0, "alice", WSQL_QUERY_ACCESS},  {0, "R&D <x>", WSQL_QUERY_ACCESS},
      {0, "bob", WSQL_UPDATE_ACCESS},   {0, "carol", WSQL_NO_ACCESS},
      {1, "carol", WSQL_UPDATE_ACCESS}, {1, "alice", WSQL_NO_ACCESS},
  };
  for (const Access& a : users) {
    EXPECT_EQ(list->at(a.hub)->verifyUser(a.user, "127.0.0.1"), a.access) << a.user;
  }
}

// Hubs the engine added (its MALVO_Name with the name as given, no protocol part, with and
// without a port, with characters it escapes) are kept through the dialog's load and
// save: the engine reads every hub back under its own name, and the saved file loads
// into the same tree again.
TEST(HubFileEngine, HubsTheEngineAddedSurviveTheDialogsLoadAndSave) {
  Editor first(kBase);
  AddTwoHubs(&first);
  ASSERT_TRUE(first.editor.SaveHubFile());
  const std::string file = first.editor.hubFile();
  ASSERT_EQ(WSQL_Add_New_Hub("HUB_A", "soap2", "hubA", "1918"), 0);
  ASSERT_EQ(WSQL_Add_New_Hub("R&D<b>\"west\"", "soap3", "hubB", nullptr), 0);
  ASSERT_EQ(WSQL_Add_New_Hub("ip.pipe:hostc", "soap4", "hubC", nullptr), 0);
  const std::map<std::string, std::string> names = {
      {"SOAP", "IP.PIPE:host1[1918]"}, {"east", "IP.SPIPE:host2[3660]"}, {"hubA", "HUB_A[1918]"},
      {"hubB", "R&D<b>\"west\""},      {"hubC", "ip.pipe:hostc"},
  };
  auto engineNames = [&file] {
    std::map<std::string, std::string> listed;
    std::unique_ptr<WSQL_HubList> list = EngineList(file);
    for (size_t i = 0; list != nullptr && i < list->size(); ++i)
      listed[list->at(i)->getAlias()] = list->at(i)->getMalvoName();
    return listed;
  };
  ASSERT_EQ(engineNames(), names) << "as the engine wrote them";

  Editor dialog(kBase);
  ASSERT_EQ(dialog.editor.LoadHubFile(file), svchubs::kLoaded);
  const std::vector<std::string> tree = svchubs_test::Dump(dialog.editor.tree());
  ASSERT_TRUE(dialog.editor.SaveHubFile());
  EXPECT_EQ(engineNames(), names) << ReadAll(file);
  Editor again(kBase);
  ASSERT_EQ(again.editor.LoadHubFile(file), svchubs::kLoaded);
  EXPECT_EQ(svchubs_test::Dump(again.editor.tree()), tree);
  EXPECT_EQ(again.editor.tree().root()->children.size(), names.size());
}

TEST(HubFileEngine, AWriterHoldingTheLockMakesTheOtherWaitAndKeepsBothEdits) {
  Editor e(kBase);
  AddTwoHubs(&e);
  ASSERT_TRUE(e.editor.SaveHubFile());
  const std::string file = e.editor.hubFile();

  // The engine's add meets a save in progress (the lock taken as the save takes it): it
  // waits, then adds to the saved file.
  int held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto add = std::async(std::launch::async,
                        [] { return WSQL_Add_New_Hub("HUB_A", "soap2", "hubA", "1918"); });
  EXPECT_EQ(add.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  const std::string saved = ReadAll(file);
  close(held);
  ASSERT_EQ(add.get(), 0);
  std::unique_ptr<WSQL_HubList> list = EngineList(file);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_STREQ(list->at(2)->getAlias(), "hubA");

  // The dialog's save meets an engine edit in progress: it waits, then replaces the file.
  held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto save = std::async(std::launch::async, [&] { return e.editor.SaveHubFile(); });
  EXPECT_EQ(save.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  close(held);
  ASSERT_TRUE(save.get());
  EXPECT_EQ(ReadAll(file), saved);
  EXPECT_NE(ReadAll(e.editor.backupFile()).find("hubA"), std::string::npos);
}

}  // namespace
