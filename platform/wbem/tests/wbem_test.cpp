// Connections, queries and objects: this machine's classes against /proc and statvfs,
// remote hosts through the logon table, enumeration time-outs and failures, objects by
// path through call results, and the records of security and contexts.
#include "wbem/wbem.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "logon/logon.h"
#include "procfs/system_stats.h"
#include "qfn/utf8.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "wbem/provider.h"
#include "wbem/records.h"

namespace qwbem {
namespace {

std::string Text(const VARIANT& v) {
  return v.vt == VT_BSTR && v.bstrVal ? qfn::Utf16ToUtf8(v.bstrVal) : std::string();
}

class WbemTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, locator_.put()),
              S_OK);
    table_ = qtest::NamedDirectory("logon", true) + "/hosts";
    setenv("QFN_LOGON_TABLE", table_.c_str(), 1);
    ClearRecords();
  }
  void TearDown() override {
    locator_.reset();
    ClearInjectedFailures();
    CoUninitialize();
  }
  HRESULT Connect(const char16_t* path, ComPtr<IWbemServices>* services,
                  const char16_t* user = nullptr, const char16_t* password = nullptr) {
    return locator_->ConnectServer(path, user, password, nullptr, 0, nullptr, nullptr,
                                   services->put());
  }
  // Every object of the class: property name to text (BSTRs) or number.
  std::vector<ComPtr<IWbemClassObject>> Query(IWbemServices* services, const char16_t* query) {
    ComPtr<IEnumWbemClassObject> enumerator;
    EXPECT_EQ(
        services->ExecQuery(u"WQL", query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                            nullptr, enumerator.put()),
        WBEM_S_NO_ERROR);
    std::vector<ComPtr<IWbemClassObject>> objects;
    if (!enumerator) return objects;
    while (true) {
      ComPtr<IWbemClassObject> object;
      ULONG returned = 0;
      HRESULT hr = enumerator->Next(WBEM_INFINITE, 1, object.put(), &returned);
      if (hr != WBEM_S_NO_ERROR) {
        EXPECT_EQ(hr, WBEM_S_NO_MORE_DATA);
        break;
      }
      objects.push_back(std::move(object));
    }
    return objects;
  }
  static std::string Property(IWbemClassObject* object, const char16_t* name,
                              CIMTYPE* type = nullptr) {
    Variant value;
    if (FAILED(object->Get(name, 0, &value, type, nullptr))) return "<failed>";
    if (value.get().vt == VT_I4) return std::to_string(value.get().lVal);
    if (value.get().vt == VT_NULL) return "<null>";
    return Text(value.get());
  }
  static std::string Account() { return getpwuid(geteuid())->pw_name; }

  ComPtr<IWbemLocator> locator_;
  std::string table_;
};

TEST_F(WbemTest, ProcessClassMatchesProc) {
  qtest::ChildProcess child({"sleep", "30"});
  ASSERT_TRUE(child.started());
  ComPtr<IWbemServices> services;
  ASSERT_EQ(Connect(u"root\\cimv2", &services), WBEM_S_NO_ERROR);
  std::map<std::string, ComPtr<IWbemClassObject>> by_pid;
  for (auto& object : Query(services.get(), u"select *  FROM win32_process"))
    by_pid[Property(object.get(), u"ProcessId")] = std::move(object);
  ASSERT_TRUE(by_pid.count(std::to_string(child.pid())));
  IWbemClassObject* sleeper = by_pid[std::to_string(child.pid())].get();
  CIMTYPE type = 0;
  EXPECT_EQ(Property(sleeper, u"Name", &type), "sleep");
  EXPECT_EQ(type, CIM_STRING);
  EXPECT_EQ(Property(sleeper, u"ParentProcessId", &type), std::to_string(getpid()));
  EXPECT_EQ(type, CIM_UINT32);
  EXPECT_EQ(Property(sleeper, u"CommandLine"), "sleep 30");
  EXPECT_EQ(Property(sleeper, u"WorkingSetSize", &type).find_first_not_of("0123456789"),
            std::string::npos)
      << "64-bit values come as decimal text";
  EXPECT_EQ(type, CIM_UINT64);
  std::string relpath = "Win32_Process.Handle=\"" + std::to_string(child.pid()) + "\"";
  EXPECT_EQ(Property(sleeper, u"__RELPATH"), relpath);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(Property(sleeper, u"__PATH"), "\\\\" + std::string(host) + "\\root\\cimv2:" + relpath);
  std::string created = Property(sleeper, u"CreationDate", &type);
  EXPECT_EQ(type, CIM_DATETIME);
  EXPECT_EQ(created.size(), 25u) << created;
  EXPECT_EQ(Property(sleeper, u"NoSuchProperty"), "<failed>");
  Variant value;
  EXPECT_EQ(sleeper->Get(u"NoSuchProperty", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
  // Kernel threads have no command line: VT_NULL, not an empty text.
  if (by_pid.count("2")) {
    EXPECT_EQ(Property(by_pid["2"].get(), u"CommandLine"), "<null>");
  }
}

TEST_F(WbemTest, OperatingSystemAndDisksMatchMeminfoAndStatvfs) {
  ComPtr<IWbemServices> services;
  ASSERT_EQ(Connect(u"\\\\.\\root\\cimv2", &services), WBEM_S_NO_ERROR);
  auto systems = Query(services.get(), u"SELECT * FROM Win32_OperatingSystem");
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(Property(systems[0].get(), u"__RELPATH"), "Win32_OperatingSystem=@");
  auto meminfo = procfs::ReadMeminfo();
  ASSERT_TRUE(meminfo);
  EXPECT_EQ(Property(systems[0].get(), u"TotalVisibleMemorySize"),
            std::to_string((*meminfo)["MemTotal"] / 1024));
  CIMTYPE type = 0;
  EXPECT_EQ(Property(systems[0].get(), u"LastBootUpTime", &type).size(), 25u);
  EXPECT_EQ(type, CIM_DATETIME);

  bool root_seen = false;
  for (auto& disk : Query(services.get(), u"SELECT * FROM Win32_LogicalDisk")) {
    if (Property(disk.get(), u"DeviceID") != "/") continue;
    root_seen = true;
    struct statvfs space {};
    ASSERT_EQ(statvfs("/", &space), 0);
    EXPECT_EQ(Property(disk.get(), u"Size"),
              std::to_string(static_cast<uint64_t>(space.f_blocks) * space.f_frsize));
  }
  EXPECT_TRUE(root_seen);
}

TEST_F(WbemTest, ConnectionFailures) {
  std::ofstream(table_) << qlogon::MakeTableLine("node1", "alice", "s3cret", 1000)
                        << qlogon::MakeTableLine("node2", Account(), "x", 1000);
  struct Case {
    const char16_t* path;
    const char16_t* user;
    const char16_t* password;
    HRESULT result;
    const char* what;
  };
  const Case cases[] = {
      {u"root\\cimv2", u"DOM\\alice", u"s3cret", WBEM_E_LOCAL_CREDENTIALS, "credentials, local"},
      {u"\\\\localhost\\root\\cimv2", u"alice", u"s3cret", WBEM_E_LOCAL_CREDENTIALS,
       "credentials, this machine by name"},
      {u"root\\nothing", nullptr, nullptr, WBEM_E_INVALID_NAMESPACE, "no such namespace"},
      {u"\\\\node9\\root\\cimv2", nullptr, nullptr, HR_RPC_S_SERVER_UNAVAILABLE, "unknown host"},
      {u"\\\\node1\\root\\cimv2", u"DOM\\alice", u"wrong", WBEM_E_ACCESS_DENIED, "bad password"},
      {u"\\\\node1\\root\\cimv2", nullptr, nullptr, WBEM_E_ACCESS_DENIED,
       "the process's account is not a user of node1"},
      {u"\\\\node1\\root\\cimv2", u"DOM\\alice", u"s3cret", WBEM_S_NO_ERROR, "good credentials"},
      {u"\\\\node2\\root\\cimv2", nullptr, nullptr, WBEM_S_NO_ERROR, "the process's account"},
      {u"\\\\\\root", nullptr, nullptr, WBEM_E_INVALID_NAMESPACE, "empty host"},
  };
  for (const Case& c : cases) {
    ComPtr<IWbemServices> services;
    EXPECT_EQ(Connect(c.path, &services, c.user, c.password), c.result) << c.what;
    EXPECT_EQ(static_cast<bool>(services), SUCCEEDED(c.result)) << c.what;
  }
  auto records = RecordedConnections();
  ASSERT_EQ(records.size(), std::size(cases));
  EXPECT_TRUE(records[0].user && records[0].password);
  EXPECT_FALSE(records[3].user);
}

TEST_F(WbemTest, RemoteObjectsNameTheirHostAndBlanketsAreRecorded) {
  std::ofstream(table_) << qlogon::MakeTableLine("node2", Account(), "x", 1000);
  ComPtr<IWbemServices> services;
  ASSERT_EQ(Connect(u"\\\\node2\\root\\cimv2", &services), WBEM_S_NO_ERROR);
  DWORD level = 0;
  EXPECT_EQ(CoQueryProxyBlanket(services.get(), nullptr, nullptr, &level, nullptr, nullptr), S_OK)
      << "a remote proxy has the process's security";
  ASSERT_EQ(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_NONE, nullptr,
                              RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                              EOAC_NONE),
            S_OK);
  auto blankets = RecordedBlankets();
  ASSERT_EQ(blankets.size(), 1u);
  EXPECT_EQ(blankets[0].host, "node2");
  EXPECT_EQ(blankets[0].kind, "services");
  EXPECT_EQ(blankets[0].authentication_level, RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  auto systems = Query(services.get(), u"SELECT * FROM Win32_OperatingSystem");
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(Property(systems[0].get(), u"__PATH"),
            "\\\\node2\\root\\cimv2:Win32_OperatingSystem=@");
  EXPECT_EQ(Property(systems[0].get(), u"CSName"), "node2");

  ComPtr<IWbemServices> local;
  ASSERT_EQ(Connect(u"root\\cimv2", &local), WBEM_S_NO_ERROR);
  EXPECT_EQ(CoQueryProxyBlanket(local.get(), nullptr, nullptr, &level, nullptr, nullptr),
            HR_RPC_S_BINDING_HAS_NO_AUTH)
      << "a local proxy whose blanket was never set carries no authentication information";
}

TEST_F(WbemTest, NextTimesOutFailsAndEnds) {
  auto object = [](const char* key) {
    auto data = std::make_shared<InstanceData>("Fx_Item");
    data->SetText("Key", key, true);
    return data;
  };
  RegisterProvider("root\\fixture", "Fx_Item",
                   std::make_shared<FixedProvider>(std::vector<EnumStep>{
                       {object("a")},
                       {nullptr, WBEM_S_NO_ERROR},  // no object this time
                       {object("b"), WBEM_S_NO_ERROR, std::chrono::milliseconds(400)},
                       {nullptr, WBEM_E_ACCESS_DENIED},
                   }));
  ComPtr<IWbemServices> services;
  ASSERT_EQ(Connect(u"root\\fixture", &services), WBEM_S_NO_ERROR);
  ComPtr<IEnumWbemClassObject> enumerator;
  ASSERT_EQ(services->ExecQuery(u"WQL", u"SELECT * FROM Fx_Item", 0x30, nullptr, enumerator.put()),
            WBEM_S_NO_ERROR);
  ComPtr<IWbemClassObject> got;
  ULONG n = 0;
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, got.put(), &n), WBEM_S_NO_ERROR);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, got.put(), &n), WBEM_S_NO_ERROR);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(got);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(enumerator->Next(100, 1, got.put(), &n), WBEM_S_TIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, got.put(), &n), WBEM_S_NO_ERROR)
      << "the object still comes after a time-out";
  EXPECT_EQ(Property(got.get(), u"__RELPATH"), "Fx_Item.Key=\"b\"");
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, got.put(), &n), WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, got.put(), &n), WBEM_S_NO_MORE_DATA);
  EXPECT_EQ(enumerator->Next(-2, 1, got.put(), &n), WBEM_E_INVALID_PARAMETER);

  EXPECT_EQ(
      services->ExecQuery(u"WQL", u"SELECT Name FROM Fx_Item", 0x30, nullptr, enumerator.put()),
      WBEM_E_INVALID_QUERY);
  EXPECT_EQ(services->ExecQuery(u"WQL", u"SELECT * FROM Fx_None", 0x30, nullptr, enumerator.put()),
            WBEM_E_INVALID_CLASS);
  UnregisterProvider("root\\fixture", "Fx_Item");
}

class SlowProvider : public FixedProvider {
 public:
  using FixedProvider::FixedProvider;
  std::chrono::milliseconds GetObjectDelay() const override {
    return std::chrono::milliseconds(300);
  }
};

TEST_F(WbemTest, ObjectsByPathThroughCallResults) {
  auto data = std::make_shared<InstanceData>("Fx_Node");
  data->SetText("Name", "n\"1", true);
  data->SetUint32("State", 1);
  RegisterProvider("root\\fixture", "Fx_Node",
                   std::make_shared<SlowProvider>(std::vector<EnumStep>{{data}}));
  ComPtr<IWbemServices> services;
  ASSERT_EQ(Connect(u"root\\fixture", &services), WBEM_S_NO_ERROR);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::u16string absolute =
      qfn::Utf8ToUtf16("\\\\" + std::string(host) + "\\ROOT\\Fixture:Fx_Node.Name=\"n\\\"1\"");
  for (const std::u16string& path : {std::u16string(u"Fx_Node.Name=\"n\\\"1\""), absolute}) {
    ComPtr<IWbemCallResult> call;
    ASSERT_EQ(services->GetObject(path.c_str(), WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, nullptr,
                                  call.put()),
              WBEM_S_NO_ERROR);
    LONG status = -1;
    EXPECT_EQ(call->GetCallStatus(0, &status), WBEM_S_TIMEDOUT) << "still running";
    EXPECT_EQ(call->GetCallStatus(5000, &status), WBEM_S_NO_ERROR);
    EXPECT_EQ(status, WBEM_S_NO_ERROR);
    ComPtr<IWbemClassObject> object;
    ASSERT_EQ(call->GetResultObject(1000, object.put()), WBEM_S_NO_ERROR);
    EXPECT_EQ(Property(object.get(), u"State"), "1");
  }
  struct Case {
    const char16_t* path;
    HRESULT status;
  };
  for (const Case& c :
       {Case{u"Fx_Node.Name=\"n2\"", WBEM_E_NOT_FOUND},
        Case{u"\\\\.\\root\\other:Fx_Node.Name=\"n\\\"1\"", WBEM_E_INVALID_NAMESPACE},
        Case{u"Fx_Gone.Name=\"x\"", WBEM_E_INVALID_CLASS}}) {
    ComPtr<IWbemCallResult> call;
    ASSERT_EQ(
        services->GetObject(c.path, WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, nullptr, call.put()),
        WBEM_S_NO_ERROR);
    LONG status = 0;
    EXPECT_EQ(call->GetCallStatus(5000, &status), WBEM_S_NO_ERROR);
    EXPECT_EQ(status, c.status);
    ComPtr<IWbemClassObject> object;
    EXPECT_EQ(call->GetResultObject(1000, object.put()), c.status);
    EXPECT_FALSE(object);
  }
  ComPtr<IWbemCallResult> call;
  EXPECT_EQ(services->GetObject(u"Fx_Node.Name=\"open", WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                nullptr, call.put()),
            WBEM_E_INVALID_OBJECT_PATH);
  UnregisterProvider("root\\fixture", "Fx_Node");
}

TEST_F(WbemTest, ContextValuesAndInjectedFailuresAreRecorded) {
  ComPtr<IWbemContext> context;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemContext, nullptr, CLSCTX_INPROC_SERVER, context.put()),
            S_OK);
  Variant architecture;
  (*architecture).vt = VT_I4;
  (*architecture).lVal = 64;
  Variant required;
  (*required).vt = VT_BOOL;
  (*required).boolVal = VARIANT_TRUE;
  ASSERT_EQ(context->SetValue(u"__ProviderArchitecture", 0, &architecture.get()), S_OK);
  ASSERT_EQ(context->SetValue(u"__RequiredArchitecture", 0, &required.get()), S_OK);
  InjectFailure(Call::kConnectServer, WBEM_E_FAILED, 1, "CIMV2");
  ComPtr<IWbemServices> services;
  EXPECT_EQ(locator_->ConnectServer(u"root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr,
                                    context.get(), services.put()),
            WBEM_E_FAILED);
  EXPECT_EQ(locator_->ConnectServer(u"root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr,
                                    context.get(), services.put()),
            WBEM_S_NO_ERROR)
      << "used up";
  auto records = RecordedConnections();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].result, WBEM_E_FAILED);
  EXPECT_TRUE(records[1].context);
  EXPECT_EQ(records[1].provider_architecture, 64);
  EXPECT_TRUE(records[1].required_architecture);
}

}  // namespace
}  // namespace qwbem
