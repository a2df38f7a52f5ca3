// Paths end to end with the data-manager stand-in: creation from a path text and the
// caller's credentials, the information blocks both ways, ping, transaction, attributes,
// a refused creation and the last destruction that ends the requester. No trace line, no
// file the run wrote and no database row may hold the password.
#include "qlbcore/path.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data_manager.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/request.h"
#include "qlbcore/requester.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

using datamanager::DataManager;

// The block starts as zeros and each value is cut to 16 bytes. A value of 16 or more characters
// fills its field without a terminator, so a reader must stop at the field's width.
SQL1_Credentials Logon(const std::string& user, const std::string& password) {
  SQL1_Credentials credentials{};
  std::memcpy(credentials.userId, user.data(), std::min<size_t>(user.size(), 16));
  std::memcpy(credentials.password, password.data(), std::min<size_t>(password.size(), 16));
  return credentials;
}

class Paths : public ::testing::Test {
 protected:
  // The data manager is one instance shared by all tests in the process, so each test gives it a
  // fresh directory and its own settings before creating a path.
  void SetUp() override {
    directory_ = qtest::FreshDirectory("paths");
    ASSERT_FALSE(directory_.empty());
    settings_.database = directory_ + "/server.db";
    settings_.notifySockets = {{"ip.pipe:#127.0.0.1", 1}, {"ip:#127.0.0.1", 1918}};
    DataManager::Instance().Configure(settings_);
  }
  // The data manager's start and end functions are passed with the path, and the requester calls
  // them itself: the first path starts the data manager and the end of the last one stops it.
  int32_t Create(const std::string& text, const SQL1_Credentials* credentials,
                 SQL1_HANDLE* handle) {
    return qlbsqcrp(text.c_str(), credentials, handle, 128, &DataManager::Initialise,
                    &DataManager::Terminate);
  }
  // Valid only for the handle of a live path. The cast relies on the header being the first member
  // of SQL1_Path.
  SQL1_Path* PathOf(const SQL1_HANDLE& handle) {
    return reinterpret_cast<SQL1_Path*>(handle.object);
  }
  // Every byte of every file under the test's directory, and every row of the database.
  bool AnywhereOnDisk(const std::string& secret) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (bytes.find(secret) != std::string::npos) return true;
    }
    // Opened read-only, so that looking does not create or change the database. If it cannot be
    // opened, only the file scan above counts.
    sqlite3* database = nullptr;
    bool found = false;
    if (sqlite3_open_v2(settings_.database.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* rows = nullptr;
      sqlite3_prepare_v2(database, "SELECT user, owner, notify FROM paths", -1, &rows, nullptr);
      // rows stays null if the statement cannot be prepared, for instance when the table does not
      // exist; the loop is then skipped and sqlite3_finalize accepts the null.
      while (rows != nullptr && sqlite3_step(rows) == SQLITE_ROW)
        for (int column = 0; column < 3; ++column) {
          const unsigned char* text = sqlite3_column_text(rows, column);
          found |=
              text != nullptr && std::strstr(reinterpret_cast<const char*>(text), secret.c_str());
        }
      sqlite3_finalize(rows);
    }
    // Called after a failed open too, because SQLite usually hands out a connection even then and
    // it must be released.
    sqlite3_close(database);
    return found;
  }
  std::string directory_;
  datamanager::Settings settings_;
};

const char kText[] =
    "RPX:{SOCKET=ip:127.0.0.1[4321]} JQ/DS:{SERVER=SRVR01 USERID=X PASSWORD=secret}";

TEST_F(Paths, CreatedUsedAndDestroyed) {
  // The fullest trace setting, so that the search for the password at the end covers as many lines
  // as possible. The capture lives through creation, use and destruction.
  qtest::TraceCapture trace("ALL");
  const SQL1_Credentials logon = Logon("X", "secret");
  SQL1_HANDLE handle{};
  ASSERT_EQ(Create(kText, &logon, &handle), 0);
  ASSERT_NE(handle.object, nullptr);
  SQL1_Path* path = PathOf(handle);
  EXPECT_EQ(std::memcmp(path->header.eyeCatcher, "VPTH", 4), 0);
  EXPECT_EQ(path->header.number, handle.number);
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->pathCount, 1u);
  EXPECT_EQ(store->firstPath, path);
  EXPECT_EQ(DataManager::Instance().Initialisations(), 1);

  // What the data manager was given, field by field.
  const auto creates = DataManager::Instance().Creates();
  ASSERT_EQ(creates.size(), 1u);
  const datamanager::CreateCall& call = creates[0];
  EXPECT_EQ(call.infoVersion, 620u);
  EXPECT_EQ(call.infoFlags, 1u | SQL1_PATH_SOCKET | SQL1_PATH_NOTIFY_IP);
  EXPECT_EQ(call.infoHostType, 6u);
  EXPECT_EQ(call.infoHostLevel, 1u);
  EXPECT_EQ(call.infoFeatures, 0x110u);
  EXPECT_EQ(call.infoExtra, 0u);
  EXPECT_EQ(call.infoBuild, store->build);
  // Only the length of the client node is compared, because the owner field is wider and is filled
  // up behind the text.
  EXPECT_EQ(call.infoOwner.substr(0, std::strlen(store->clientNode)), store->clientNode);
  EXPECT_EQ(call.userId, "X");
  EXPECT_TRUE(call.passwordAccepted);
  EXPECT_EQ(call.notifyAddress, "ip:#127.0.0.1[1918]");  // not the ip.pipe socket
  EXPECT_EQ(call.pathTextLength, std::strlen(kText));
  EXPECT_EQ(call.created, store->created);

  // And what came back: the server's block and the flags made of both.
  EXPECT_EQ(path->serverInfo.version, 336u);
  EXPECT_EQ(path->serverInfo.features, 0x110u);
  EXPECT_EQ(path->attributeFlags & 0x3, 0x3u);
  EXPECT_EQ(path->attributeFlags & 0x30000, 0x30000u);
  EXPECT_NE(path->attributeFlags & (SQL1_NLS_CODE_PAGE_NONE | SQL1_NLS_LANGUAGE_NONE), 0u);
  EXPECT_NE(path->attributeFlags & SQL1_PATH_SOCKET, 0u);

  const uint32_t word = SQL1_HandleWord(handle);
  EXPECT_EQ(sql1ping(word, path), 0);
  // Unreachable is a state of the data manager and not of the path: ping gives 155 meanwhile and
  // works again afterwards on the same handle.
  DataManager::Instance().SetReachable(false);
  EXPECT_EQ(sql1ping(word, path), 155);
  DataManager::Instance().SetReachable(true);
  EXPECT_EQ(ExecuteTransaction(word, path, 1, 2, 3, 4, nullptr, 0, 5), 0);
  EXPECT_EQ(DataManager::Instance().Transactions(), 1);

  // A count of 4 followed by pairs of attribute number and value: 100, 999, 110 and 9. The unknown
  // 999 makes the whole call return SQL1_BAD_ATTRIBUTE, but the pairs around it are still filled,
  // with 336 for 100 and 4711 for 110. A caller must therefore not take the status to mean that
  // nothing was read.
  std::vector<int32_t> words = {4, 100, 0, 999, -7, 110, 0, 9, 0};
  auto* list = reinterpret_cast<SQL1_AttributeList*>(words.data());
  EXPECT_EQ(GetAttributes(word, &path->header, list, 0, 0), SQL1_BAD_ATTRIBUTE);
  EXPECT_EQ(list->pairs[0].value, 336);
  EXPECT_EQ(list->pairs[1].value, -7);  // left as it was
  EXPECT_EQ(list->pairs[2].value, 4711);
  // One pair: attribute 9, the code page, set to 1252.
  std::vector<int32_t> set = {1, 9, 1252};
  EXPECT_EQ(
      SetAttributes(word, &path->header, reinterpret_cast<SQL1_AttributeList*>(set.data()), 0, 0),
      0);
  EXPECT_EQ(path->codePage, 1252);

  // The path vector's own entries reach the same operations.
  auto ping = reinterpret_cast<decltype(&sql1ping)>(SQL1_PathVectorDescriptor.vector->entries[7]);
  EXPECT_EQ(ping(word, path), 0);
  // Adding 1 changes the object number in the low half of the word. The refusal must leave the
  // path whole, since the next line destroys it with the right word.
  EXPECT_EQ(DestroyPath(word + 1, path), SQL1_INVALID_HANDLE);  // a stale handle
  // This was the only path, so its end also stops the data manager and clears the context cell.
  // The path and store pointers taken above must not be used from here on.
  EXPECT_EQ(DestroyPath(word, path), 0);
  EXPECT_EQ(DataManager::Instance().OpenPaths(), 0);
  EXPECT_EQ(DataManager::Instance().Terminations(), 1);
  EXPECT_EQ(*_ctx1ab, nullptr);
  EXPECT_EQ(qlbcore::GlobalStore(), nullptr);

  EXPECT_FALSE(trace.Has("secret"));
  EXPECT_FALSE(AnywhereOnDisk("secret"));
}

TEST_F(Paths, RefusedCreationCleansUpAndMasksEveryPassword) {
  qtest::TraceCapture trace("ALL");
  settings_.createStatus = 1234;
  DataManager::Instance().Configure(settings_);
  std::vector<std::string> masks;
  // Passwords of 8 and 20 characters; the second is longer than the 16 bytes of the credentials,
  // so the path text is the only place that holds it whole.
  for (const std::string password : {"pass8chr", "twentycharacterpass1"}) {
    const std::string text =
        "RPX:{SOCKET=ip:127.0.0.1[1]} JQ/DS:{USERID=X PASSWORD=" + password + "}";
    const SQL1_Credentials logon = Logon("X", password);
    // Filled with values that are not null, so that the checks below show that a refused creation
    // clears the handle.
    SQL1_HANDLE handle{1, 1, reinterpret_cast<SQL1_ObjectHeader*>(1)};
    EXPECT_EQ(Create(text, &logon, &handle), 1234);
    EXPECT_EQ(handle.object, nullptr);
    EXPECT_EQ(handle.number, 0);
    const std::string line = trace.Find("Create Path Error. status 1234 path ");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(password), std::string::npos);
    EXPECT_EQ(line.find("........"), std::string::npos);  // no dot per character
    // Keeps everything from the keyword to the end of the line. The two pieces must be equal,
    // otherwise the mask would give away how long the password is.
    masks.push_back(line.substr(line.find("PASSWORD=")));
    EXPECT_FALSE(trace.Has(password));
  }
  EXPECT_EQ(masks[0], masks[1]);
  // A refused creation gives back its count but does not end the requester: the store is still
  // there with both counts at zero. Only the destruction of a path further down ends it.
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->initCount, 0u);  // each refused path gave its count back
  EXPECT_EQ(store->pathCount, 0u);
  EXPECT_EQ(DataManager::Instance().OpenPaths(), 0);

  // With the server willing again, a path comes, and its end ends the requester.
  settings_.createStatus = 0;
  DataManager::Instance().Configure(settings_);
  const SQL1_Credentials logon = Logon("X", "secret");
  SQL1_HANDLE handle{};
  ASSERT_EQ(Create(kText, &logon, &handle), 0);
  EXPECT_EQ(DestroyPath(SQL1_HandleWord(handle), PathOf(handle)), 0);
  EXPECT_EQ(*_ctx1ab, nullptr);
  EXPECT_FALSE(trace.Has("secret"));
  EXPECT_FALSE(AnywhereOnDisk("secret"));
}

TEST_F(Paths, TextsAndCredentialsThatDecideTheBlock) {
  struct Case {
    std::string text;
    int32_t status;
    uint32_t transport;
    const char* notify;
  };
  // The text before the owner has 29 characters and the closing brace is one more, so 226 letters
  // make exactly 256, the longest text accepted. One more blank makes 257 and gives status 1.
  const std::string exact = "JQ/DS:{SERVER=SRVR01 OWNERID=" + std::string(256 - 29 - 1, 'O') + "}";
  // A group with SOCKET gives the socket flag, RPC1M the SNA peer flag, and a text with neither
  // counts as having no socket. For ip.spipe no notify socket is configured, so the path is
  // created without a notify address and without the notify flag.
  const Case cases[] = {
      {"JQ/DS:{SERVER=SRVR01}", 0, SQL1_PATH_NO_SOCKET, "(none)"},
      {"SRVR01", 0, SQL1_PATH_NO_SOCKET, "(none)"},
      {"RPX:{SOCKET=ip.pipe:127.0.0.1[9]} JQ/DS:{SERVER=SRVR01}", 0,
       SQL1_PATH_SOCKET | SQL1_PATH_NOTIFY_IP, "ip.pipe:#127.0.0.1[0001]"},
      {"RPX:{SOCKET=ip.spipe:h[9]} JQ/DS:{SERVER=SRVR01}", 0, SQL1_PATH_SOCKET, "(none)"},
      {"RPC1M:{LOCALID=L REMOTEID=R} JQ/DS:{SERVER=SRVR01}", 0, SQL1_PATH_SNA_PEER, "(none)"},
      {exact, 0, SQL1_PATH_NO_SOCKET, "(none)"},
      {exact + " ", 1, 0, nullptr},
  };
  ASSERT_EQ(exact.size(), 256u);
  const SQL1_Credentials logon = Logon("X", "secret");
  for (const Case& c : cases) {
    SQL1_HANDLE handle{};
    const size_t before = DataManager::Instance().Creates().size();
    ASSERT_EQ(Create(c.text, &logon, &handle), c.status) << c.text;
    if (c.status != 0) {
      // The number of calls has not grown, so the text was refused before the data manager was
      // asked.
      EXPECT_EQ(DataManager::Instance().Creates().size(), before) << c.text;
      continue;
    }
    const datamanager::CreateCall call = DataManager::Instance().Creates().back();
    // The mask leaves only the bits that tell the transports apart and drops others, such as the
    // lowest bit, which the first test finds set.
    EXPECT_EQ(call.infoFlags & 0x70c00000, c.transport) << c.text;
    EXPECT_EQ(call.notifyAddress, c.notify) << c.text;
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(handle), PathOf(handle)), 0) << c.text;
  }
  // The owner named in the text, and the internal caller's block.
  SQL1_HANDLE handle{};
  // These credentials carry no user, and the data manager answers 1001. It still records the call,
  // so the block can be examined below although no path exists. OWNER is accepted as a short form
  // of OWNERID.
  ASSERT_EQ(Create("JQ/DS:{OWNER=ME SERVER=SRVR01}", sql1cpli(), &handle), 1001);  // no logon
  const datamanager::CreateCall internal = DataManager::Instance().Creates().back();
  // The blank after ME shows that the owner is filled up with blanks.
  EXPECT_EQ(internal.infoOwner.substr(0, 3), "ME ");
  EXPECT_NE(internal.infoFlags & SQL1_PATH_INTERNAL_CALLER, 0u);
  EXPECT_EQ(internal.userId, "");
}

TEST_F(Paths, PingAndNationalLanguageAttributesByWhatTheServerOffers) {
  struct Case {
    const char* text;
    uint32_t features;
    int32_t attributeStatus;
    int32_t ping;
    int32_t setCodePage;
  };
  // Ping counts as reached when the server answers at all, even with SQL1_INVALID_HANDLE; another
  // failure such as 7 becomes 155. The code page can be set only if the server offers feature
  // 0x10: 0x110 has that bit and 0x100 does not. An SNA peer path refuses the setting with a
  // different status, even with the bit present.
  const Case cases[] = {
      {"RPX:{SOCKET=ip:127.0.0.1[1]}", 0x110, 0, 0, 0},
      {"RPX:{SOCKET=ip:127.0.0.1[1]}", 0x110, SQL1_INVALID_HANDLE, 0, 0},  // it answered
      {"RPX:{SOCKET=ip:127.0.0.1[1]}", 0x110, 7, 155, 0},
      {"RPX:{SOCKET=ip:127.0.0.1[1]}", 0x100, 0, 0, SQL1_BAD_ATTRIBUTE},   // no support there
      {"RPC1M:{LOCALID=L REMOTEID=R}", 0x110, 0, 0, SQL1_INVALID_HANDLE},  // an SNA peer path
  };
  const SQL1_Credentials logon = Logon("X", "secret");
  for (const Case& c : cases) {
    // The path takes its server's features at creation, so both settings are in place before
    // Create.
    settings_.features = c.features;
    settings_.attributeStatus = c.attributeStatus;
    DataManager::Instance().Configure(settings_);
    SQL1_HANDLE handle{};
    ASSERT_EQ(Create(c.text, &logon, &handle), 0) << c.text;
    SQL1_Path* path = PathOf(handle);
    const uint32_t word = SQL1_HandleWord(handle);
    EXPECT_EQ(sql1ping(word, path), c.ping) << c.text << " " << c.attributeStatus;
    std::vector<int32_t> set = {1, 9, 850};
    EXPECT_EQ(
        SetAttributes(word, &path->header, reinterpret_cast<SQL1_AttributeList*>(set.data()), 0, 0),
        c.setCodePage)
        << c.text << " " << c.features;
    // A refused setting must leave no trace on the path: the code page stays 0 and its flag stays
    // clear.
    EXPECT_EQ(path->codePage, c.setCodePage == 0 ? 850 : 0);
    EXPECT_EQ((path->attributeFlags & SQL1_NLS_CODE_PAGE_SET) != 0, c.setCodePage == 0);
    // Each case ends its only path, and with it the requester, so the next one starts anew under
    // its own settings.
    EXPECT_EQ(DestroyPath(word, path), 0);
  }
}

}  // namespace
