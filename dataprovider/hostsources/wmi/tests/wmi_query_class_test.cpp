// The "wmi" element's group: rows named by relative paths with converted properties, the
// status and error codes by injection, the time-out setting, credentials and the switch
// to the local namespace, and the security its connection asks for.
#include "gnxhost_wmi/wmi_query_class.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_wmi/wmi_codes.h"
#include "qtest/trace_capture.h"
#include "wbem/records.h"
#include "wbem_fixtures/providers.h"
#include "wmi_fixture.h"

namespace gnxhost {
namespace {

using namespace qwbem;
using namespace wmi_codes;
using wmi_test::Attribute;
using wmi_test::Rows;

// Runs WMIQueryClass groups against fixture providers, injected failures and test settings, and
// checks the rows, status, error code, connections and proxy blankets that result. Group builds a
// group, collectData fills it, and Rows reads it back. Credentials has to come before Group,
// because the constructor takes the host and user from the process-wide ConfigMap. Records and
// injected failures are shared by the process too, so SetUp clears them and TearDown takes back
// the settings. A test that registers a provider unregisters it itself.
class WmiQueryClassTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearRecords();
    ClearInjectedFailures();
  }
  void TearDown() override {
    ClearInjectedFailures();
    // The map is a singleton, so a host or user left in it would make the next test's groups
    // remote.
    ConfigMap& map = ConfigMap::instance();
    for (const char* name : {"WIN_HOST", "WIN_USER", "WIN_PASSWORD"}) map.removeProperty(name);
    unsetenv("GNX_WMI_COLLECTION_TIMEOUT");
  }
  // Either name may be null, which stands for an element without that attribute; the test of
  // misconfigured groups relies on it.
  static std::unique_ptr<WMIQueryClass> Group(const char* name_space, const char* class_name,
                                              std::vector<WMIQueryMetric*> metrics = {}) {
    auto group = std::make_unique<WMIQueryClass>(name_space, class_name, "APP", "GRP");
    for (WMIQueryMetric* metric : metrics) group->addMetric(metric);
    return group;
  }
  // A null argument leaves that setting as it was. Credentials(nullptr, nullptr, "wrong")
  // therefore changes the password alone and keeps the host and user of an earlier call.
  static void Credentials(const char* host, const char* user, const char* password) {
    ConfigMap& map = ConfigMap::instance();
    if (host) map.putProperty("WIN_HOST", host);
    if (user) map.putProperty("WIN_USER", user);
    if (password) map.putProperty("WIN_PASSWORD", password);
  }
};

// The label is derived from the key: Item("a", 1) has the Key a, the Size 1 and the Label "label
// a".
std::shared_ptr<InstanceData> Item(const char* key, uint32_t size) {
  auto data = fixtures::Object("Fx_Item", "Key", key);
  data->SetUint32("Size", size);
  data->SetText("Label", std::string("label ") + key);
  return data;
}

TEST_F(WmiQueryClassTest, TheElementMakesRowsNamedByRelativePath) {
  // Two steps deliver one instance each. The second key contains a quotation mark, which the row's
  // name has to escape.
  fixtures::RegisterSteps("root\\fixture", "Fx_Item", {{Item("a", 1)}, {Item("b\"q", 2)}});
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<wmi ns=\"root\\fixture\" class=\"Fx_Item\" app=\"APP\" ag=\"ITEMS\">"
      "<metric name=\"Size\" metricName=\"Size\" type=\"NUMERIC_DATA\"/>"
      "<metric name=\"Label\" metricName=\"Label\" type=\"STRING_DATA\"/>"
      "<metric name=\"Twice\" formula=\"Size*2\" type=\"NUMERIC_DATA\"/>"
      "<metric name=\"Gone\" metricName=\"NoSuchProperty\" type=\"STRING_DATA\"/>"
      "</wmi>",
      &dispatcher);
  EXPECT_EQ(dispatcher.fatalMessage(), "");
  // The parser puts the group into the process-wide list, where it is found by the ag name. The
  // cast gives null if the element made some other kind of group.
  auto* group = dynamic_cast<WMIQueryClass*>(globalQueryClassList().getClientClass("ITEMS"));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->getPerfObjectName(), "root\\fixture:Fx_Item");
  qtest::TraceCapture trace("ERROR");
  group->collectData(nullptr);
  auto rows = Rows(*group);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Fx_Item.Key=\"a\"");
  // The key b"q stands in the path as "b\"q", with a backslash before the inner quotation mark,
  // while the Label below keeps its text unescaped.
  EXPECT_EQ(rows[1].name, "Fx_Item.Key=\"b\\\"q\"");
  EXPECT_EQ(rows[1].text("Size"), "2");
  EXPECT_EQ(rows[1].text("Label"), "label b\"q");
  EXPECT_EQ(rows[1].text("Gone"), "") << "a missing property gets the default";
  EXPECT_FALSE(trace.Has("WMI Error: Get")) << "not found is no error: " << trace.Text();
  // The formula works on the Size of the same row: 2*2 gives 4.
  EXPECT_EQ(rows[1].text("Twice"), "4");
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusActive);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
  // The group came from the process-wide list, so the list is emptied only after the last use of
  // the pointer.
  deleteGlobalQueryClasses();
  UnregisterProvider("root\\fixture", "Fx_Item");
}

// Every code a collection can end with, each by an injected failure or a fixture provider.
TEST_F(WmiQueryClassTest, ErrorCodesByInjection) {
  // A step with a null object and a code ends the enumeration with that code after the rows before
  // it. Fx_Nothing, used below, has no provider, so the query for it fails without an injection.
  fixtures::RegisterSteps("root\\fixture", "Fx_Item", {{Item("a", 1)}, {Item("b", 2)}});
  fixtures::RegisterSteps("root\\fixture", "Fx_Empty", {});
  fixtures::RegisterSteps("root\\fixture", "Fx_Denied",
                          {{Item("a", 1)}, {nullptr, WBEM_E_ACCESS_DENIED}});
  fixtures::RegisterSteps("root\\fixture", "Fx_Slow",
                          {{Item("a", 1)}, {Item("b", 2)}, {nullptr, WBEM_S_TIMEDOUT}});
  // A case without a call injects nothing, and its injected value is not used. The status is 1
  // where the collection fails before it can read instances and 0 once the enumeration runs, even
  // if that ends early: access denied after one row gives status 0, the code kAccessDenied and 1
  // row.
  struct Case {
    const char* what;
    const char* class_name;
    std::optional<Call> call;
    HRESULT injected;
    int32_t status;
    int32_t code;
    size_t rows;
  };
  const Case cases[] = {
      {"rows", "Fx_Item", std::nullopt, S_OK, 0, kObjectActive, 2},
      {"COM", "Fx_Item", Call::kCoInitializeEx, E_OUTOFMEMORY, 1, kComLibraryInitFailure, 0},
      {"locator", "Fx_Item", Call::kCreateLocator, REGDB_E_CLASSNOTREG, 1, kLocatorFailure, 0},
      {"connection", "Fx_Item", Call::kConnectServer, WBEM_E_FAILED, 1, kNamespaceError, 0},
      {"proxy blanket", "Fx_Item", Call::kSetProxyBlanket, E_ACCESSDENIED, 1, kProxySecurityFailure,
       0},
      {"query", "Fx_Item", Call::kExecQuery, WBEM_E_FAILED, 1, kObjectCurrentlyUnavailable, 0},
      {"unknown class", "Fx_Nothing", std::nullopt, S_OK, 1, kObjectCurrentlyUnavailable, 0},
      {"no instances", "Fx_Empty", std::nullopt, S_OK, 0, kNoInstancesReturned, 0},
      {"access denied after a row", "Fx_Denied", std::nullopt, S_OK, 0, kAccessDenied, 1},
      {"time-out after two rows", "Fx_Slow", std::nullopt, S_OK, 0, kTimeout, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new group. One that had already connected would keep its connection, and
    // the failures of the locator, the connection and the proxy would not be reached.
    auto group = Group("root\\fixture", c.class_name, {Attribute("Size", "Size")});
    // Injected after the constructor has run, so that the failure meets a call made by the
    // collection.
    if (c.call) InjectFailure(*c.call, c.injected);
    group->collectData(nullptr);
    EXPECT_EQ(group->getPerfObjectStatus(), c.status);
    EXPECT_EQ(group->getPerfErrorCode(), c.code);
    EXPECT_EQ(Rows(*group).size(), c.rows);
    // The failure is gone: the next collection connects (again) and reads the class.
    ClearInjectedFailures();
    group->collectData(nullptr);
    // Recovery is checked for the Fx_Item cases that gave no rows, since there the injection was
    // the cause. The other classes get their result from the provider, or from having none, and
    // clearing the injection does not change that.
    if (c.code != kNoInstancesReturned && c.rows == 0 && std::string(c.class_name) == "Fx_Item") {
      EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
      EXPECT_EQ(Rows(*group).size(), 2u);
    }
  }
  for (const char* name : {"Fx_Item", "Fx_Empty", "Fx_Denied", "Fx_Slow"})
    UnregisterProvider("root\\fixture", name);
}

TEST_F(WmiQueryClassTest, TheConnectionIsKeptUntilAFailure) {
  // One instance is enough here; what counts is how many connections are recorded over four
  // collections.
  fixtures::RegisterSteps("root\\fixture", "Fx_Item", {{Item("a", 1)}});
  auto group = Group("root\\fixture", "Fx_Item", {Attribute("Size", "Size")});
  group->collectData(nullptr);
  group->collectData(nullptr);
  // Two collections, one connection: the second reused it.
  EXPECT_EQ(RecordedConnections().size(), 1u);
  EXPECT_TRUE(group->isConnected());
  // The third collection still uses the kept connection and fails at the query. Only the fourth
  // connects again, so the count goes from 1 to 2 and not to 3.
  InjectFailure(Call::kExecQuery, WBEM_E_FAILED);
  group->collectData(nullptr);
  EXPECT_FALSE(group->isConnected()) << "a failed query clears the connection";
  group->collectData(nullptr);
  EXPECT_EQ(RecordedConnections().size(), 2u);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
  // The last record is the reconnection, so this also shows that a later connection asks for the
  // same architecture as a first one would.
  auto connection = RecordedConnections().back();
  EXPECT_TRUE(connection.context) << "the connection asks for the 64-bit providers";
  EXPECT_EQ(connection.provider_architecture, 64);
  EXPECT_TRUE(connection.required_architecture);
  UnregisterProvider("root\\fixture", "Fx_Item");
}

TEST_F(WmiQueryClassTest, TheFirstConstructorSetsPacketPrivacyAndLocalConnectionsAskForIt) {
  // An injected failure is used up by one call. Nothing clears it before the second constructor
  // below, which succeeds.
  InjectFailure(Call::kCoInitializeSecurity, E_OUTOFMEMORY);
  auto failed = Group("root\\cimv2", "Win32_OperatingSystem");
  EXPECT_EQ(failed->getPerfObjectStatus(), kStatusInactive);
  // The constructor itself sets status and code, so a group can report a failure before it has
  // collected anything.
  EXPECT_EQ(failed->getPerfErrorCode(), kSecurityInitFailure);
  EXPECT_FALSE(RecordedProcessSecurity());
  auto group =
      Group("root\\cimv2", "Win32_OperatingSystem", {Attribute("Free", "FreePhysicalMemory")});
  auto security = RecordedProcessSecurity();
  ASSERT_TRUE(security) << "the next constructor tries again";
  EXPECT_EQ(security->authentication_level, RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  group->collectData(nullptr);
  ASSERT_EQ(Rows(*group).size(), 1u);
  // Win32_OperatingSystem is a singleton class without a key in its path, and WMI writes such an
  // instance as the class name followed by =@.
  EXPECT_EQ(Rows(*group)[0].name, "Win32_OperatingSystem=@");
  EXPECT_GT(Rows(*group)[0].value("Free")->getMetricValueU64(), 0u);
  auto blankets = RecordedBlankets();
  // A local connection sets one blanket. With credentials for a remote host there are two, as
  // RemoteHostWithCredentials shows.
  ASSERT_EQ(blankets.size(), 1u);
  EXPECT_EQ(blankets[0].authentication_level, RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  // Status and code belong to each group: the good collection of the other group leaves this code
  // alone until this group collects for itself.
  EXPECT_EQ(failed->getPerfErrorCode(), kSecurityInitFailure);
  failed->collectData(nullptr);
  EXPECT_EQ(failed->getPerfErrorCode(), kObjectActive) << "the first collection resets the code";
  EXPECT_EQ(failed->getPerfObjectStatus(), kStatusActive);
}

TEST_F(WmiQueryClassTest, TheCollectionTimeoutSetting) {
  // The setting is in seconds and the result in milliseconds, so "2" gives 2000, and "0" means no
  // limit. A negative number, text that is no number and a value that is too large fall back to
  // the 15000 of the unset variable; 99999999 seconds would be 99999999000 milliseconds, more than
  // 32 bits hold.
  struct Case {
    const char* text;
    int32_t milliseconds;
  };
  const Case cases[] = {
      {nullptr, 15000}, {"0", WBEM_INFINITE}, {"2", 2000},
      {"-5", 15000},    {"ten", 15000},       {"99999999", 15000},
  };
  for (const Case& c : cases) {
    if (c.text)
      setenv("GNX_WMI_COLLECTION_TIMEOUT", c.text, 1);
    else
      unsetenv("GNX_WMI_COLLECTION_TIMEOUT");
    // The group is made anew after each change of the environment, so no case sees the value of
    // the one before.
    EXPECT_EQ(Group("root\\cimv2", "Win32_Process")->getCollectionTimeout(), c.milliseconds)
        << (c.text ? c.text : "unset");
  }
}

TEST_F(WmiQueryClassTest, ASlowProviderEndsTheCollectionAtTheTimeout) {
  setenv("GNX_WMI_COLLECTION_TIMEOUT", "1", 1);
  // The first row comes at once and the second after 30 seconds, far beyond the limit of one
  // second set above.
  fixtures::RegisterSteps(
      "root\\fixture", "Fx_Item",
      {{Item("a", 1)}, {Item("b", 2), WBEM_S_NO_ERROR, std::chrono::seconds(30)}});
  auto group = Group("root\\fixture", "Fx_Item", {Attribute("Size", "Size")});
  auto start = std::chrono::steady_clock::now();
  group->collectData(nullptr);
  // The bound of 10 seconds leaves a slow machine room above the limit of 1 second, yet stays well
  // below the 30 seconds a collection would take if it waited for the provider.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(group->getPerfErrorCode(), kTimeout);
  // A time-out is not a failed collection: the group stays active and keeps the row it had read.
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusActive);
  EXPECT_EQ(Rows(*group).size(), 1u);
  UnregisterProvider("root\\fixture", "Fx_Item");
}

TEST_F(WmiQueryClassTest, MisconfiguredGroupsAreDisabledWithATrace) {
  qtest::TraceCapture trace("ALL");
  // An empty user means that the case sets no credentials. The user is a std::string because the
  // long domain is put together at run time.
  struct Case {
    const char* what;
    const char* name_space;
    const char* class_name;
    std::string user;
    int32_t code;
    const char* traced;
  };
  const Case cases[] = {
      {"no ns", nullptr, "Win32_Process", "", kNamespaceError, "has no ns attribute"},
      {"no class", "root\\cimv2", nullptr, "", kObjectNotFound, "has no class attribute"},
      {"domain longer than its buffer", "root\\cimv2", "Win32_Process",
       std::string(260, 'D') + "\\alice", kAuthenticationFailed, "is longer than 259 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings have to be in the map before the constructor runs, which is where the domain is
    // measured.
    if (!c.user.empty()) Credentials("srv1", c.user.c_str(), "pw");
    auto group = Group(c.name_space, c.class_name, {Attribute("Pid", "ProcessId")});
    // Removing the user right after construction does not revive the group: it has already been
    // disabled and stays so through the collection below.
    ConfigMap::instance().removeProperty("WIN_USER");
    EXPECT_TRUE(group->isDisabled());
    EXPECT_TRUE(trace.Has(c.traced)) << trace.Text();
    group->collectData(nullptr);
    EXPECT_EQ(group->getPerfObjectStatus(), kStatusInactive);
    // Collecting on a disabled group returns the constructor's code, so the cause remains visible
    // in the status.
    EXPECT_EQ(group->getPerfErrorCode(), c.code);
    EXPECT_EQ(Rows(*group).size(), 0u);
  }
  EXPECT_TRUE(RecordedConnections().empty()) << "a disabled group never connects";
  // 259 characters fit.
  Credentials("srv1", (std::string(259, 'D') + "\\alice").c_str(), "pw");
  auto fits = Group("root\\cimv2", "Win32_Process");
  EXPECT_FALSE(fits->isDisabled());
  // The length counts characters without a terminator, so the longest domain that fits gives
  // exactly 259.
  EXPECT_EQ(fits->getAuthIdentity().DomainLength, 259u);
}

TEST_F(WmiQueryClassTest, HostAndUserSettings) {
  qtest::TraceCapture trace("ALL");
  // A user without a backslash is accepted: the group warns, takes the whole text as the user and
  // leaves the domain null.
  Credentials("srv1", "alice", "s3cret");
  auto group = Group("root\\MSCluster", "MSCluster_Node");
  EXPECT_EQ(group->getNameSpacePath(), "\\\\srv1\\root\\MSCluster");
  // The object name is the namespace path, a colon and the class; the host is part of the path and
  // so shows up here too.
  EXPECT_STREQ(group->getPerfObjectName(), "\\\\srv1\\root\\MSCluster:MSCluster_Node");
  EXPECT_TRUE(trace.Has("WARNING: user name alice does not contain a \\ character."));
  const SEC_WINNT_AUTH_IDENTITY_W& identity = group->getAuthIdentity();
  EXPECT_EQ(std::u16string(identity.User, identity.UserLength), u"alice");
  EXPECT_EQ(identity.Domain, nullptr);
  EXPECT_EQ(identity.Flags, SEC_WINNT_AUTH_IDENTITY_UNICODE);
  EXPECT_FALSE(trace.Has("s3cret")) << "the password is never traced";

  struct Split {
    std::u16string text;
    std::optional<std::u16string> domain, user;
  };
  for (const Split& s : {Split{u"DOM\\bob", u"DOM", u"bob"}, Split{u"bob", std::nullopt, u"bob"},
                         Split{u"\\bob", u"", u"bob"}, Split{u"DOM\\", u"DOM", std::nullopt}}) {
    // Fresh values in each pass, so that an output the function leaves untouched shows as nullopt
    // and not as the result of the pass before.
    std::optional<std::u16string> domain, user;
    WMIQueryClass::splitDomainUser(&domain, &user, s.text);
    EXPECT_EQ(domain, s.domain);
    EXPECT_EQ(user, s.user);
  }
}

TEST_F(WmiQueryClassTest, CredentialsForThisMachineSwitchToTheLocalNamespaceForGood) {
  qtest::TraceCapture trace("ALL");
  // WMI refuses explicit credentials for a connection to the local machine. The group answers that
  // refusal by connecting once more without host and user.
  Credentials("localhost", "DOM\\alice", "s3cret");
  auto group = Group("root\\cimv2", "Win32_OperatingSystem", {Attribute("Name", "CSName", 1)});
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
  EXPECT_EQ(Rows(*group).size(), 1u);
  auto connections = RecordedConnections();
  // Both attempts belong to the one collection above, which therefore still ends with its row and
  // a good code.
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].path, "\\\\localhost\\root\\cimv2");
  EXPECT_EQ(connections[0].result, WBEM_E_LOCAL_CREDENTIALS);
  EXPECT_EQ(connections[1].path, "root\\cimv2");
  EXPECT_FALSE(connections[1].user || connections[1].password);
  EXPECT_TRUE(
      trace.Has("Got error WBEM_E_LOCAL_CREDENTIALS, reconnecting to local namespace root\\cimv2"));
  EXPECT_FALSE(group->hasCredentials());
  EXPECT_STREQ(group->getPerfObjectName(), "\\\\localhost\\root\\cimv2:Win32_OperatingSystem")
      << "the object name keeps the configured path";
  // The failed query drops the connection, so the second of the next two collections has to
  // connect. It makes one attempt, not two, because the group has given up its credentials for
  // good.
  InjectFailure(Call::kExecQuery, WBEM_E_FAILED);
  group->collectData(nullptr);
  group->collectData(nullptr);
  connections = RecordedConnections();
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_EQ(connections[2].path, "root\\cimv2") << "later connections stay local";
  EXPECT_FALSE(connections[2].user);
}

TEST_F(WmiQueryClassTest, RemoteHostWithCredentials) {
  // The logon table holds the account that node1 accepts, so it has to be written before the group
  // connects.
  wmi_test::WriteLogonTable({qlogon::MakeTableLine("node1", "alice", "s3cret", 1000)});
  Credentials("node1", "DOM\\alice", "s3cret");
  auto group = Group("root\\cimv2", "Win32_OperatingSystem", {Attribute("Host", "CSName", 1)});
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
  auto rows = Rows(*group);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("Host"), "node1");
  auto blankets = RecordedBlankets();
  // The enumerator is a proxy of its own and does not take over the identity set on the
  // connection, so it needs a blanket too.
  ASSERT_EQ(blankets.size(), 2u) << "the connection and its enumerator";
  for (const BlanketRecord& b : blankets) {
    EXPECT_EQ(b.host, "node1");
    EXPECT_TRUE(b.identity) << b.kind;
  }
  // Host and user stay as set above and only the password changes. The refused logon ends as a
  // namespace error, the same code as any failed connection in the injection cases.
  Credentials(nullptr, nullptr, "wrong");
  auto refused = Group("root\\cimv2", "Win32_OperatingSystem");
  refused->collectData(nullptr);
  EXPECT_EQ(refused->getPerfObjectStatus(), kStatusInactive);
  EXPECT_EQ(refused->getPerfErrorCode(), kNamespaceError);
}

TEST_F(WmiQueryClassTest, ASubnodeWithoutConfigurationIsDisabled) {
  auto group = Group("root\\cimv2", "Win32_Process", {Attribute("Pid", "ProcessId")});
  // The caller owns the copy. No section exists for the key nokey, and the copy is disabled for
  // that although the group it was made from is not.
  std::unique_ptr<ZJClientClass> copy(group->subnodeCopy("nokey", nullptr));
  auto* wmi = dynamic_cast<WMIQueryClass*>(copy.get());
  ASSERT_NE(wmi, nullptr);
  EXPECT_TRUE(wmi->isDisabled());
  wmi->collectData(nullptr);
  EXPECT_EQ(wmi->getPerfObjectStatus(), kStatusInactive);
  EXPECT_EQ(wmi->getPerfErrorCode(), kSubnodeNotFoundInConfig);
  EXPECT_EQ(Rows(*wmi).size(), 0u);
}

TEST_F(WmiQueryClassTest, InterfaceSecurityFollowsTheProxysLevels) {
  // Declared first and so destroyed last: the locator and the connection are released before COM
  // is closed for this thread.
  ComThreadGuard com;
  ComPtr<IWbemLocator> locator;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, locator.put()),
            S_OK);
  ComPtr<IWbemServices> local;
  ASSERT_EQ(locator->ConnectServer(u"root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                   local.put()),
            S_OK);
  DWORD authentication = 0, impersonation = 0;
  // The connection is local and carries no authentication information. The call then succeeds and
  // fills in the lowest values, which the next two checks compare.
  EXPECT_EQ(WMIQueryClass::GetAuthImp(local.get(), &authentication, &impersonation), S_OK)
      << "no authentication information counts as success";
  EXPECT_EQ(authentication, RPC_C_AUTHN_LEVEL_NONE);
  EXPECT_EQ(impersonation, RPC_C_IMP_LEVEL_IDENTIFY);
  EXPECT_EQ(WMIQueryClass::GetAuthImp(nullptr, &authentication, &impersonation),
            WBEM_E_INVALID_PARAMETER);

  Credentials("srv1", "DOM\\alice", "s3cret");
  auto group = Group("root\\cimv2", "Win32_Process");
  // The user and the requested level together decide what is recorded. Without authentication the
  // identity is left out even if a user is given; with a user and packet privacy the recorded
  // level is RPC_C_AUTHN_LEVEL_CALL with an identity; without a user the level passes through
  // unchanged and no identity is set.
  struct Case {
    DWORD level;
    const char16_t* user;
    DWORD recorded_level;
    bool identity;
  };
  for (const Case& c : {Case{RPC_C_AUTHN_LEVEL_NONE, u"alice", RPC_C_AUTHN_LEVEL_NONE, false},
                        Case{RPC_C_AUTHN_LEVEL_PKT_PRIVACY, u"alice", RPC_C_AUTHN_LEVEL_CALL, true},
                        Case{RPC_C_AUTHN_LEVEL_PKT, nullptr, RPC_C_AUTHN_LEVEL_PKT, false}}) {
    // Without this the blankets would add up over the passes, and the size of 1 would hold for the
    // first case only.
    ClearRecords();
    EXPECT_EQ(group->SetInterfaceSecurity(local.get(), nullptr, c.user, nullptr, c.level,
                                          RPC_C_IMP_LEVEL_IMPERSONATE),
              S_OK);
    auto blankets = RecordedBlankets();
    ASSERT_EQ(blankets.size(), 1u);
    EXPECT_EQ(blankets[0].authentication_level, c.recorded_level) << c.level;
    EXPECT_EQ(blankets[0].identity, c.identity) << c.level;
  }
  EXPECT_EQ(group->SetInterfaceSecurity(nullptr, nullptr, nullptr, nullptr, 0, 0), E_INVALIDARG);
}

// Subnode copies read WIN_HOST, WIN_USER and WIN_PASSWORD from their own section.
TEST_F(WmiQueryClassTest, SubnodeCopiesTakeTheirSectionsHost) {
  wmi_test::WriteLogonTable({qlogon::MakeTableLine("node1", "alice", "s3cret", 1000)});
  ConfigMap& map = ConfigMap::instance();
  map.setEnvProperty(kProductCodeProperty, "q01", true, false);
  // addSection returns the section's number, counted from 1, and setSubnodeProperty takes that
  // same number.
  ASSERT_EQ(map.addSection("WMS", "srvA"), 1);
  map.setSubnodeProperty("WMS", 1, "WIN_HOST", "node1", false);
  map.setSubnodeProperty("WMS", 1, "WIN_USER", "DOM\\alice", false);
  map.setSubnodeProperty("WMS", 1, "WIN_PASSWORD", "s3cret", true);
  ASSERT_EQ(map.addSection("WMS", "srvB"), 2);
  // The section srvB gets a user but no host, which disables its copy. Section srvC gets neither
  // and falls back to the local namespace.
  map.setSubnodeProperty("WMS", 2, "WIN_USER", "DOM\\alice", false);
  ASSERT_EQ(map.addSection("WMS", "srvC"), 3);
  // The group is handed the address of meta, which is declared before it and so outlives it. Its
  // subnode type names the sections in which the copies look up their keys.
  AttributeGroupMeta meta("APP", "KQ1WMS");
  meta.setSubnodeType("WMS");
  auto group = Group("root\\cimv2", "Win32_OperatingSystem", {Attribute("Host", "CSName", 1)});
  group->setAttributeGroupMeta(&meta);
  // Capturing starts after the group was built, so the message about a constructed query object
  // comes from a copy.
  qtest::TraceCapture trace("ALL");
  struct Case {
    const char* key;
    const char* path;
    bool disabled;
    const char* traced;
  };
  for (const Case& c :
       {Case{"srvA", "\\\\node1\\root\\cimv2", false, "Constructed WMI query object"},
        Case{"srvB", "root\\cimv2", true,
             "Could not find hostname for subnode AG with other credentials"},
        Case{"srvC", "root\\cimv2", false, "No credentials for subnode WMI AG"}}) {
    SCOPED_TRACE(c.key);
    std::unique_ptr<ZJClientClass> copy(group->subnodeCopy(c.key, nullptr));
    auto* wmi = static_cast<WMIQueryClass*>(copy.get());
    EXPECT_EQ(wmi->getNameSpacePath(), c.path);
    EXPECT_EQ(wmi->isDisabled(), c.disabled);
    EXPECT_TRUE(trace.Has(c.traced)) << trace.Text();
    wmi->collectData(nullptr);
    // A disabled copy has no row, so the host name checks below are skipped for it.
    if (c.disabled) {
      EXPECT_EQ(wmi->getPerfErrorCode(), kSubnodeNotFoundInConfig);
      continue;
    }
    ASSERT_EQ(Rows(*wmi).size(), 1u);
    char own[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the name even if it
    // is cut off.
    gethostname(own, sizeof own - 1);
    // A path that starts with a backslash names a host, so the row must come from node1; otherwise
    // it must carry this machine's own name.
    EXPECT_EQ(Rows(*wmi)[0].text("Host"), c.disabled || c.path[0] != '\\' ? own : "node1");
  }
  EXPECT_FALSE(trace.Has("s3cret")) << "the password is never traced";
}

}  // namespace
}  // namespace gnxhost
