// Remote paths end to end: the request base's path creation over the remote requester to
// the data-server double. The double's record shows what each creation was sent: the
// identity query under its own name, then the credentials plain, scrambled or enciphered
// as the server's version and build ask. No trace line and no file of the run holds the
// password or the identity name. A silenced double invalidates the paths of its scope.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/cry.h"
#include "qbscore/egg1.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/path.h"
#include "qlbcore/requester.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "remote_cursor.h"
#include "remote_path.h"
#include "remote_request.h"

namespace {

int32_t StartPackages(SQL1_GlobalStore*) {
  if (int32_t status = vpi11int(); status != 0 && status != 4) return status;
  return vpa11int();
}
void EndPackages(SQL1_GlobalStore*) {
  vpa11trm();
  vpi11trm();
}

std::string Unhex(const std::string& hex) {
  if (hex == "-") return "";
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One PATH line of the double's record.
struct SentPath {
  uint32_t options = 0;
  uint32_t client = 0;
  std::string user;
  std::string password;
};
SentPath ParseSent(const std::string& line) {
  SentPath sent;
  auto field = [&](const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return std::string();
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
  };
  sent.options = static_cast<uint32_t>(std::stoul(field("options"), nullptr, 16));
  sent.client = static_cast<uint32_t>(std::stoul(field("client"), nullptr, 16));
  sent.user = Unhex(field("user"));
  sent.password = Unhex(field("password"));
  return sent;
}

class RemotePathsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = qtest::FreshDirectory("remote-paths-peer");
    ASSERT_FALSE(directory_.empty());
    db_ = directory_ + "/rows.db";
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &handle));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(handle, "CREATE TABLE rowsets(id INTEGER, statement TEXT);",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(handle);
    // The cipher's key file, in the test's directory.
    setenv("KEYFILE_DIR", directory_.c_str(), 1);
    const std::vector<unsigned char> key(32, 0x5A);
    ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  }
  void TearDown() override {
    if (double_) double_->Send("quit");
  }
  void Start(std::vector<std::string> options) {
    std::vector<std::string> arguments{QLB_DATASERVER_DOUBLE, "-db", db_, "-credentials", "shown"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    double_ = std::make_unique<qtest::ChildProcess>(arguments);
    const std::string ready = double_->WaitFor("READY port=", 20);
    ASSERT_FALSE(ready.empty()) << "the double did not start";
    port_ = ready.substr(std::strlen("READY port="));
  }
  std::string Text(const std::string& more = "") {
    return "RPX:{SOCKET=ip:127.0.0.1[" + port_ +
           "]} JQ/DS:{SERVER=SRVR01 USERID=X PASSWORD=secret" + more + "}";
  }
  int32_t Create(SQL1_HANDLE* handle, const std::string& more = "", const char* user = "X") {
    SQL1_Credentials credentials{};
    std::memcpy(credentials.userId, user, std::strlen(user));
    std::memcpy(credentials.password, "secret", 6);
    return qlbsqcrp(Text(more).c_str(), &credentials, handle, 128, &StartPackages, &EndPackages);
  }
  // The double's lines up to now: each command is answered in order.
  std::vector<std::string> Record() {
    double_->Send("normal");
    std::vector<std::string> lines;
    for (std::string line; (line = double_->ReadLine(10)) != "OK normal";) {
      if (line.empty()) {
        ADD_FAILURE() << "the double stopped answering";
        break;
      }
      lines.push_back(line);
    }
    return lines;
  }
  static std::vector<SentPath> Sent(const std::vector<std::string>& record) {
    std::vector<SentPath> sent;
    for (const std::string& line : record)
      if (line.rfind("PATH ", 0) == 0) sent.push_back(ParseSent(line));
    return sent;
  }
  static int Calls(const std::vector<std::string>& record, int operation) {
    int n = 0;
    for (const std::string& line : record) n += line == "CALL op=" + std::to_string(operation);
    return n;
  }
  void Tell(const std::string& command) {
    double_->Send(command);
    ASSERT_FALSE(double_->WaitFor("OK " + command, 10).empty()) << command;
  }
  bool AnywhereOnDisk(const std::string& secret) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (bytes.find(secret) != std::string::npos) return true;
    }
    return false;
  }
  std::unique_ptr<qtest::ChildProcess> double_;
  std::string directory_;
  std::string db_;
  std::string port_;
};

enum class Form { kPlain, kEgg1, kCry };
struct EncodingCase {
  const char* version;
  const char* build;
  bool useEgg1;
  Form form;
  bool closesQuery;  // the identity query's path is closed before the real creation
};

TEST_F(RemotePathsPeer, CredentialsGoInTheFormOfTheServerAndNoSecretIsTraced) {
  const EncodingCase cases[] = {
      {"139", "1", false, Form::kPlain, true},    {"140", "1", false, Form::kEgg1, true},
      {"141", "1", false, Form::kEgg1, true},     {"142", "1", false, Form::kEgg1, false},
      {"399", "9000", false, Form::kEgg1, false}, {"400", "5058", false, Form::kEgg1, false},
      {"400", "5059", false, Form::kCry, false},  {"400", "5059", true, Form::kEgg1, false},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(std::string(c.version) + "/" + c.build + (c.useEgg1 ? " USE_EGG1_FLAG" : ""));
    if (c.useEgg1)
      setenv("USE_EGG1_FLAG", "1", 1);
    else
      unsetenv("USE_EGG1_FLAG");
    qtest::TraceCapture trace("ALL");
    Start({"-version", c.version, "-build", c.build});
    SQL1_HANDLE path{};
    ASSERT_EQ(Create(&path), 0) << trace.Text();
    const std::vector<std::string> record = Record();
    const std::vector<SentPath> sent = Sent(record);
    ASSERT_EQ(sent.size(), 2u);
    // The identity query: the identity name as user and password, unencoded.
    EXPECT_EQ(sent[0].user, "WEXHALDO");
    EXPECT_EQ(sent[0].password, "WEXHALDO");
    EXPECT_EQ(sent[0].options, 0x10000000u);
    EXPECT_NE(sent[0].client & 0x80000000u, 0u);
    EXPECT_EQ(Calls(record, 2), c.closesQuery ? 1 : 0);
    const SentPath& real = sent[1];
    EXPECT_EQ(real.client & 0x80000000u, 0u);
    if (c.form == Form::kPlain) {
      EXPECT_EQ(real.user, "X");
      EXPECT_EQ(real.password, "secret");
      EXPECT_EQ(real.client & 0x80000u, 0u);
      EXPECT_TRUE(trace.Has("credentials go plain to server version 139"));
    } else if (c.form == Form::kEgg1) {
      EXPECT_EQ(real.client & 0x800FFu, 0x80001u);
      std::string user = real.user, password = real.password;
      EXPECT_NE(password, "secret");
      EGG1_UnScramble(user.data(), static_cast<uint32_t>(user.size()), 1);
      EGG1_UnScramble(password.data(), static_cast<uint32_t>(password.size()), 1);
      EXPECT_EQ(user, "X");
      EXPECT_EQ(password, "secret");
      EXPECT_TRUE(trace.Has("scrambled (EGG1) to server version"));
    } else {
      EXPECT_EQ(real.client & 0x800FFu, 0x80003u);
      ASSERT_EQ(real.password.front(), '{');
      for (const auto& [cipher, plain] : {std::pair{real.user, std::string("X")},
                                          std::pair{real.password, std::string("secret")}}) {
        unsigned char* opened = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(
            CRY_Decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), &opened, &length), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(opened), length), plain);
        CRY_Free(opened);
      }
    }
    // Attributes, a transaction, a ping and the destroy through the request base.
    auto* base = reinterpret_cast<SQL1_Path*>(path.object);
    auto* remote = reinterpret_cast<RemotePath*>(base->dataManagerPath.object);
    uint32_t size = 0;
    EXPECT_EQ(vdm1ngpa(remote->aliasNumber, remote, nullptr, &size, nullptr), 0);
    EXPECT_EQ(sql1ping(SQL1_HandleWord(path), base), 0);
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(path), base), 0);
    const std::vector<std::string> after = Record();
    EXPECT_GE(Calls(after, 6), 1);  // get attributes
    EXPECT_EQ(Calls(after, 2), 1);  // destroy
    for (const std::string& line : trace.Lines()) {
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
      EXPECT_EQ(line.find("WEXHALDO"), std::string::npos) << line;
    }
    EXPECT_FALSE(AnywhereOnDisk("secret"));
    EXPECT_FALSE(AnywhereOnDisk("WEXHALDO"));
    double_->Send("quit");
    double_.reset();
  }
  unsetenv("USE_EGG1_FLAG");
}

TEST_F(RemotePathsPeer, ASilentServerInvalidatesThePathsOfItsScope) {
  Start({"-version", "400", "-build", "5059"});
  SQL1_HANDLE first{}, sibling{}, other{};
  ASSERT_EQ(Create(&first, " TERMPATH=INVOWNER OWNERID=OWN1"), 0);
  ASSERT_EQ(Create(&sibling, " TERMPATH=INVOWNER OWNERID=OWN1", "Y"), 0);
  ASSERT_EQ(Create(&other, " TERMPATH=INVOWNER OWNERID=OWN2"), 0);
  Record();
  auto* remoteFirst = reinterpret_cast<RemotePath*>(
      reinterpret_cast<SQL1_Path*>(first.object)->dataManagerPath.object);
  EXPECT_EQ(remoteFirst->pathFlags & 0x0FF00000u, 0x0AA00000u);
  Tell("silence");
  auto* a = reinterpret_cast<SQL1_Path*>(first.object);
  auto* b = reinterpret_cast<SQL1_Path*>(sibling.object);
  auto* c = reinterpret_cast<SQL1_Path*>(other.object);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(sql1ping(SQL1_HandleWord(first), a), 155);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  // The sibling of the same owner answers at once, without a packet.
  Tell("normal");
  const std::vector<std::string> before = Record();
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(sql1ping(SQL1_HandleWord(sibling), b), 155);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(200));
  EXPECT_EQ(Calls(Record(), 6), 0);
  // Another owner's path still calls.
  EXPECT_EQ(sql1ping(SQL1_HandleWord(other), c), 0);
  EXPECT_EQ(Calls(Record(), 6), 1);
  // Destroyed invalidated policy paths are kept deactivated, without a server call.
  RemoteAnchor* anchor = qlbreq::paths::Anchor();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(DestroyPath(SQL1_HandleWord(first), a), 0);
  EXPECT_EQ(anchor->deactivatedCount, 1);
  EXPECT_EQ(Calls(Record(), 2), 0);
  // A new path to the same server removes it: this server (400) destroys it there first.
  SQL1_HANDLE again{};
  ASSERT_EQ(Create(&again, " TERMPATH=INVOWNER OWNERID=OWN1"), 0);
  EXPECT_EQ(anchor->deactivatedCount, 0);
  const std::vector<std::string> reconnect = Record();
  EXPECT_EQ(Calls(reconnect, 2), 1);
  for (SQL1_HANDLE* h : {&sibling, &other, &again})
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(*h), reinterpret_cast<SQL1_Path*>(h->object)), 0);
}

// A reconnect to a server that destroys kept paths (350 from build 1113) closes the kept
// path there before freeing it; one before that build frees it without a call.
// Eight threads on paths of one owner to a double that falls silent and comes back: each
// path ends invalidated (by its own call or a sibling's), is destroyed and kept, and the
// anchor's lists stay whole (run under make tsan for the races).
TEST_F(RemotePathsPeer, EightThreadsOnPathsToASilencedRevivedDouble) {
  Start({"-version", "400", "-build", "5059"});
  SQL1_HANDLE keeper{};
  ASSERT_EQ(Create(&keeper, " OWNERID=OWN9"), 0);
  constexpr int kThreads = 8;
  SQL1_HANDLE paths[kThreads] = {};
  int32_t created[kThreads] = {}, pinged[kThreads] = {}, destroyed[kThreads] = {};
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back(
          [&, i] { created[i] = Create(&paths[i], " TERMPATH=INVOWNER OWNERID=OWN1"); });
    for (auto& t : threads) t.join();
  }
  for (int i = 0; i < kThreads; ++i) ASSERT_EQ(created[i], 0) << i;
  Tell("silence");
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        pinged[i] =
            sql1ping(SQL1_HandleWord(paths[i]), reinterpret_cast<SQL1_Path*>(paths[i].object));
      });
    for (auto& t : threads) t.join();
  }
  Tell("normal");
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(pinged[i], 155) << i;
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        destroyed[i] =
            DestroyPath(SQL1_HandleWord(paths[i]), reinterpret_cast<SQL1_Path*>(paths[i].object));
      });
    for (auto& t : threads) t.join();
  }
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(destroyed[i], 0) << i;
  RemoteAnchor* anchor = qlbreq::paths::Anchor();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->deactivatedCount, kThreads);
  int listed = 0;
  for (RemotePath* p = anchor->deactivatedPaths.first; p != nullptr; p = p->next) ++listed;
  EXPECT_EQ(listed, kThreads);
  // The keeper still calls; the last destroy ends the requester and frees the kept paths.
  EXPECT_EQ(sql1ping(SQL1_HandleWord(keeper), reinterpret_cast<SQL1_Path*>(keeper.object)), 0);
  EXPECT_EQ(DestroyPath(SQL1_HandleWord(keeper), reinterpret_cast<SQL1_Path*>(keeper.object)), 0);
  EXPECT_EQ(qlbreq::paths::Anchor(), nullptr);
}

// A cipher text that would not fit the 64 characters of its buffer is an encoding failure:
// 8, no real creation, nothing left behind. The path text's password shows masked.
TEST_F(RemotePathsPeer, ACipherTextOverSixtyFourCharactersGives8) {
  Start({"-version", "400", "-build", "5059"});
  SQL1_HANDLE keeper{};
  ASSERT_EQ(Create(&keeper, " OWNERID=OWN9"), 0);
  Record();
  auto* base = reinterpret_cast<SQL1_Path*>(keeper.object);
  qtest::TraceCapture trace("ALL");
  const std::string password(40, 'p');  // 48 enciphered bytes: 64 characters and a tag
  SQL1_HANDLE handle{};
  SQL1_InfoBlock server{};
  EXPECT_EQ(vdm1ncp(0, nullptr, 1, 0, "X", password.c_str(), 0, nullptr, nullptr, nullptr,
                    &base->requesterInfo, Text().c_str(), &server, &handle),
            8);
  EXPECT_EQ(handle.object, nullptr);
  const std::vector<std::string> record = Record();
  EXPECT_EQ(Sent(record).size(), 1u);  // the identity query only
  const std::string pathname = trace.Find("Pathname: ");
  ASSERT_FALSE(pathname.empty());
  EXPECT_EQ(pathname.find("secret"), std::string::npos);
  EXPECT_NE(pathname.find("PASSWORD="), std::string::npos);
  for (const std::string& line : trace.Lines()) EXPECT_EQ(line.find(password), std::string::npos);
  RemoteAnchor* anchor = qlbreq::paths::Anchor();
  ASSERT_NE(anchor, nullptr);
  int live = 0;
  for (RemotePath* p = anchor->livePaths.first; p != nullptr; p = p->next) ++live;
  EXPECT_EQ(live, 1);
  EXPECT_EQ(DestroyPath(SQL1_HandleWord(keeper), base), 0);
}

struct ReconnectCase {
  const char* build;
  bool destroys;
};
void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << "350/" << c.build; }
class Reconnect : public RemotePathsPeer, public ::testing::WithParamInterface<ReconnectCase> {};

TEST_P(Reconnect, RemovesTheDeactivatedPathWithOrWithoutAServerDestroy) {
  {
    const char* build = GetParam().build;
    const bool destroys = GetParam().destroys;
    Start({"-version", "350", "-build", build});
    // The requester ends with its last path: this one keeps it while the other is kept.
    SQL1_HANDLE keeper{};
    ASSERT_EQ(Create(&keeper, " OWNERID=OWN9"), 0);
    SQL1_HANDLE first{};
    ASSERT_EQ(Create(&first, " TERMPATH=INVOWNER OWNERID=OWN1"), 0);
    auto* a = reinterpret_cast<SQL1_Path*>(first.object);
    Tell("silence");
    EXPECT_EQ(sql1ping(SQL1_HandleWord(first), a), 155);
    Tell("normal");
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(first), a), 0);
    Record();
    RemoteAnchor* anchor = qlbreq::paths::Anchor();
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->deactivatedCount, 1);
    SQL1_HANDLE again{};
    ASSERT_EQ(Create(&again, " TERMPATH=INVOWNER OWNERID=OWN1"), 0);
    EXPECT_EQ(anchor->deactivatedCount, 0);
    EXPECT_EQ(Calls(Record(), 2), destroys ? 1 : 0);
    for (SQL1_HANDLE* h : {&again, &keeper})
      EXPECT_EQ(DestroyPath(SQL1_HandleWord(*h), reinterpret_cast<SQL1_Path*>(h->object)), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Builds, Reconnect,
                         ::testing::Values(ReconnectCase{"1112", false},
                                           ReconnectCase{"1113", true}),
                         [](const auto& info) { return std::string("build") + info.param.build; });

// The request base's own logon makes one creation, its credentials unencoded; TERMPATH=ALL
// sends the stamp plus 1 in both creations of a path.
TEST_F(RemotePathsPeer, TheDefaultLogonMakesOneCreationAndAllStepsTheStamp) {
  Start({"-version", "400", "-build", "5059"});
  SQL1_HANDLE internal{};
  ASSERT_EQ(qlbsqcrp(Text().c_str(), sql1cpli(), &internal, 128, &StartPackages, &EndPackages), 0);
  std::vector<std::string> record = Record();
  ASSERT_EQ(Sent(record).size(), 1u);
  EXPECT_EQ(Sent(record)[0].client & 0x80080000u, 0x80000000u);
  auto first = [](const std::string& line) {
    const size_t at = line.find("first=") + 6;
    return std::stoul(line.substr(at, line.find(' ', at) - at));
  };
  unsigned long plainStamp = 0;
  for (const std::string& line : record)
    if (line.rfind("PATH ", 0) == 0) plainStamp = first(line);
  SQL1_HANDLE all{};
  ASSERT_EQ(Create(&all, " TERMPATH=ALL"), 0);
  record = Record();
  std::vector<unsigned long> stamps;
  for (const std::string& line : record)
    if (line.rfind("PATH ", 0) == 0) stamps.push_back(first(line));
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0], plainStamp + 1);
  EXPECT_EQ(stamps[1], plainStamp + 1);
  for (SQL1_HANDLE* h : {&internal, &all})
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(*h), reinterpret_cast<SQL1_Path*>(h->object)), 0);
}

// A cursor on a rowset the double holds: the send, reset and skip slots of the cursor
// table reach the server.
TEST_F(RemotePathsPeer, ServerRowsResetAndSkipThroughTheCursorTable) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &handle));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(handle,
                         "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('alpha'), "
                         "('beta'); INSERT INTO rowsets VALUES(3, 'SELECT name FROM t');",
                         nullptr, nullptr, nullptr));
  sqlite3_close(handle);
  Start({});
  SQL1_HANDLE path{};
  ASSERT_EQ(Create(&path), 0);
  auto* remote = reinterpret_cast<RemotePath*>(
      reinterpret_cast<SQL1_Path*>(path.object)->dataManagerPath.object);
  RemoteRequest request{};
  request.common.owner = remote;
  RemoteCursor cursor{};
  std::memcpy(cursor.common.eyeCatcher, "RPCS", 4);
  cursor.common.ops = &RemoteCursorTableDescriptor;
  cursor.common.owner = &request;
  cursor.binding = remote->binding;
  cursor.remoteRowsetId = 3;
  Record();
  const auto* table = static_cast<const RemoteCursorTable*>(cursor.common.ops->table);
  auto send = reinterpret_cast<decltype(&vdm1nsb)>(table->entries[kCursorSendBuffer - 1]);
  auto reset = reinterpret_cast<decltype(&vdm1nrc)>(table->entries[kCursorReset - 1]);
  auto skip = reinterpret_cast<decltype(&vdm1nsr)>(table->entries[kCursorSkip - 1]);
  std::vector<unsigned char> buffer(4096);
  uint32_t length = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(send(nullptr, &cursor, 0, buffer.data(), &length), 510);
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, buffer.size());
  const std::string rows(buffer.begin(), buffer.begin() + length);
  EXPECT_NE(rows.find("alpha"), std::string::npos);
  EXPECT_NE(rows.find("beta"), std::string::npos);
  EXPECT_EQ(reset(nullptr, &cursor), 0);
  EXPECT_EQ(skip(nullptr, &cursor, 1), 0);
  // A transaction and the path's attributes, through the path table's slots.
  std::vector<uint8_t> setBytes(sizeof(JQDS_ColumnSet));
  auto* columns = reinterpret_cast<JQDS_ColumnSet*>(setBytes.data());
  columns->capacityIndex = 0;
  columns->lastIndex = -1;
  std::vector<uint8_t> reply(16);
  uint32_t replySize = static_cast<uint32_t>(reply.size()), output = 7;
  auto transaction =
      reinterpret_cast<decltype(&vdm1net)>(RemotePathTable.entries[kPathTransaction - 1]);
  EXPECT_EQ(transaction(remote->aliasNumber, remote, 1, 2, nullptr, "UPDATE t SET name = name",
                        nullptr, columns, &replySize, reply.data(), &output),
            0);
  auto setAttributes =
      reinterpret_cast<decltype(&vdm1nspa)>(RemotePathTable.entries[kPathSetAttributes - 1]);
  char value[10] = "123456789";
  EXPECT_EQ(setAttributes(remote->aliasNumber, remote, nullptr, sizeof value, value), 0);
  const std::vector<std::string> record = Record();
  EXPECT_EQ(Calls(record, 4), 1);
  EXPECT_EQ(Calls(record, 5), 1);
  EXPECT_EQ(Calls(record, 14), 1);
  EXPECT_EQ(Calls(record, 15), 1);
  EXPECT_EQ(Calls(record, 16), 1);
  EXPECT_EQ(DestroyPath(SQL1_HandleWord(path), reinterpret_cast<SQL1_Path*>(path.object)), 0);
}

}  // namespace
