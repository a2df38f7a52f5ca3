// The provider environment: the console port of a stand-alone provider and the test for
// another provider of the type, the metafile server's answer, the automation server's
// setting, the per-source server starts and the kept operations of the older build.
#include "xdpudp/provider_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "qfn/bss1.h"
#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/provider_servers.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/script_management_block.h"
#include "xdpudp/server_starts.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/source_task.h"
#include "xdpudp/startup.h"

namespace {

// Checks what a provider starts around itself: its console port, the optional servers asked for by
// environment settings, the old operations that only trace and return a fixed result, and the
// servers started for its sources. Tests of whole starts read their outcome mostly from captured
// trace text, so the capture has to exist before the start. The server tests register small
// replacement tasks, run a pass, wait until the anchor counts no tasks and then look at what those
// tasks recorded.
TEST(ConsolePort, OffsetSettingAndType) {
  // The type adds its own number, 8 for SOCK, 2 for FILE and 0 for APIS, to a base. Without a
  // setting (-1) the base is 7700 plus the offset, so FILE with "10" gives 7700 + 10 + 2 = 7712. A
  // setting replaces both, so 9000 gives 9002 and the offset is not used. The largest offset still
  // yields a valid port: 7700 + 57735 + 8 = 65443.
  const struct {
    int dpType;
    const char* offset;
    int64_t setting;
    int port;
  } cases[] = {{QAVP_DP_SOCK, nullptr, -1, 7708},
               {QAVP_DP_SOCK, nullptr, 8000, 8008},
               {QAVP_DP_FILE, "10", -1, 7712},
               {QAVP_DP_FILE, "10", 9000, 9002},
               {QAVP_DP_APIS, "x", -1, 7700},
               // An offset that is no number from 0 to 57735 is refused: 0 is added.
               {QAVP_DP_SOCK, "70000", -1, 7708},
               {QAVP_DP_SOCK, "-100", -1, 7708},
               {QAVP_DP_FILE, "12x", -1, 7702},
               {QAVP_DP_SOCK, "57735", -1, 65443}};
  for (const auto& c : cases)
    EXPECT_EQ(xdpudp::ConsolePort(c.dpType, c.offset, c.setting), c.port)
        << c.dpType << " " << (c.offset != nullptr ? c.offset : "-") << " " << c.setting;
}

// A metafile server is asked for, its start fails, and the provider still comes up with result 0.
// The time bound shows that the start does not hang on the server's answer.
TEST(ProviderEnvironment, MetafileServerAnswersAndTheStartGoesOn) {
  ASSERT_EQ(BSS1_PutEnv("QAVP_META_SERVER=metaserver:1"), 0);
  qtest::TraceCapture trace;
  void* handle = nullptr;
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  // Cleared as soon as the start has read it, so that the starts of later tests do not ask for
  // this server.
  ASSERT_EQ(BSS1_PutEnv("QAVP_META_SERVER="), 0);
  DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle);
  EXPECT_TRUE(trace.Has("Someone is attempting to start a MetaFile Server Task"));
  EXPECT_TRUE(trace.Has("***** Metafile Server task startup failed"));
  // The provider's tasks are running and may change the count, so it is read under the lock that
  // guards it.
  BSS1_GetLock(&anchor->GlobalProcessLock);
  EXPECT_EQ(anchor->ProcessCount, 2) << "the link and the scheduler; the server's entry is gone";
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

TEST(ProviderEnvironment, CommonProviderStartsNoAutomationServer) {
  qtest::TraceCapture trace;
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  EXPECT_EQ(QAV0_QueryProductSpec(48), nullptr) << "ENABLE_AUTOMATION_SERVER reads as unset";
  EXPECT_TRUE(trace.Has("-----> QAV622 8/14/09 DP type FILE product "));
  // An absent text proves something only if the capture works at all; the product line found just
  // before shows that it does.
  EXPECT_FALSE(trace.Has("Automation Server process startup failed"));
  EXPECT_TRUE(trace.Has("Not starting console server per QAVP_CONSOLE_SERVER=N"));
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

// A value of Y set beforehand survives the start, so the console service is asked for; what
// answers is the stub, which writes its trace line and does not make the start fail.
TEST(ProviderEnvironment, WantedConsoleServiceIsTheKeptStub) {
  ASSERT_EQ(BSS1_PutEnv("QAVP_CONSOLE_SERVER=Y"), 0);
  qtest::TraceCapture trace;
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  EXPECT_TRUE(trace.Has("Someone is attempting to start the Console Service"));
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
  // Emptied again, since the setting would otherwise reach every later start in this process.
  ASSERT_EQ(BSS1_PutEnv("QAVP_CONSOLE_SERVER="), 0);
}

TEST(LegacyStubs, TraceAndFixedResults) {
  // Each call is wrapped to give an int so that one loop can check them all: the block pointer
  // becomes 0 when null, and calls whose result does not matter use the comma operator to return
  // 0.
  const struct {
    std::function<int()> call;
    int result;
    const char* text;
  } cases[] = {
      {[] { return QAVP_InitializeOMB(nullptr) == nullptr ? 0 : 1; }, 0,
       "initialize a ODBC management block... not supported with duvez uvudavi. Returning NULL."},
      {[] { return QAVP_SQLFreeEnv(nullptr); }, -1, "free a ODBC SQL environment"},
      {[] { return QAVP_GenerateMetaFile(nullptr, nullptr); }, -1, "generate a ODBC MetaFile"},
      {[] { return QAVP_CheckForReusableConnectionHandle(nullptr, nullptr); }, -1,
       "check for a reusable ODBC handle"},
      {[] { return QAVP_UnpackMetafileToText(nullptr, "x"); }, -1, "unpack a Metafile"},
      {[] { return QAVP_ProcessStartUpConfig(nullptr); }, -1, "Start MetaFiles from the harddrive"},
      {[] { return QAVP_ValidateMetaFile(nullptr, "x"); }, -1, "Validate MetaFiles"},
      {[] { return QAVP_ConstructDPregisterBuffer(nullptr, nullptr); }, -1,
       "Construct a DP register buffer"},
      {[] { return QAVP_GetApplNameFromMetafile(nullptr, "x", nullptr); }, -1,
       "Get an Application Name from a Metafile on the harddrive"},
      {[] { return QAVP_DoApplicationAutoLoad(nullptr), 0; }, 0,
       "autoload MetaFiles from the harddrive"},
      {[] { return QAVP_ReportDataModel(nullptr), 0; }, 0, "generate a MetaFile Validation Report"},
      {[] { return QAVP_ReleaseOMB(nullptr, nullptr), 0; }, 0, "free a ODBC management block"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so a text written by an earlier call cannot satisfy the check of a
    // later one.
    qtest::TraceCapture trace("NONE");  // written whatever the trace classes are
    EXPECT_EQ(c.call(), c.result) << c.text;
    EXPECT_TRUE(trace.Has(std::string("Someone is attempting to ") + c.text)) << c.text;
  }
}

// Until the anchor's tasks have ended (a second at most).
void WaitForNoTasks(DP_Anchor* anchor) {
  // 200 polls of 5 ms make up the second. The lock is held just for the read and not during the
  // sleep, so tasks that need it can go on. Running out of polls is not reported here; the
  // caller's own checks then have to fail.
  for (int i = 0; i < 200; ++i) {
    BSS1_GetLock(&anchor->GlobalProcessLock);
    int live = anchor->ProcessCount;
    BSS1_ReleaseLock(&anchor->GlobalProcessLock);
    if (live == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Records the sources it serves and gives them up at once.
std::mutex served_mutex;
// A set, because the server tasks run in parallel and the order in which they record their sources
// is open.
std::set<SourceEntry*> served;
// Takes the place of a real file or script server; the source to serve arrives in the task
// parameter of its process entry.
void RecordingServer(ProcessEntry* entry) {
  auto* source = static_cast<SourceEntry*>(entry->TaskParm);
  {
    std::lock_guard<std::mutex> hold(served_mutex);
    served.insert(source);
  }
  // Comes after the insert on purpose: once the entry is given up the waiting test may read the
  // set, and a source recorded later would be missed. The mutex is already free at this point.
  QAVP_EndSourceTask(source, entry);
}

// Five sources differ only in state and owner. Ready and Pending ones without a task get a server,
// Active and Register ones do not, and the fifth is Ready but already owned, so exactly the first
// two are served.
TEST(ServerStarts, OneFileServerPerReadyOrPendingSourceWithoutOne) {
  QAVP_RuntimeServices services = xdpudp::RuntimeTable();
  services.FileServer = RecordingServer;
  // The files named below do not exist, so the preparation of a file source is replaced by one
  // that reports success; the test is about who gets a server, not about reading.
  services.InitializeFileSpecControl = [](SourceEntry*) { return 1; };
  QAVP_RegisterRuntimeServices(&services);
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "SERVEAPP", 1, nullptr);
  ASSERT_NE(application, nullptr);
  const int states[] = {QAVP_Ready, QAVP_Pending, QAVP_Active, QAVP_Register, QAVP_Ready};
  std::vector<SourceEntry*> sources;
  for (int i = 0; i < 5; ++i) {
    std::string name = "TAB" + std::to_string(i);
    TableEntry* table =
        QAVP_InitializeTableEntry(application, name.c_str(), nullptr, nullptr, nullptr, 2);
    ASSERT_NE(table, nullptr);
    int used = 0;
    std::string file = "/nonexistent/" + name + ".log";
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor, table, "FILE", file.c_str(), nullptr, &used);
    ASSERT_NE(source, nullptr);
    QAVP_UpdateSourceEntryState(source, states[i]);
    sources.push_back(source);
  }
  // The last one has its server already.
  ProcessEntry* busy = QAVP_InitializeProcessEntry(anchor);
  // Any entry here marks the source as served; no task runs behind it.
  sources[4]->pOwnTask = busy;

  EXPECT_EQ(xdpudp::CheckAndStartFileServer(anchor, RecordingServer), 1);
  WaitForNoTasks(anchor);
  {
    // The pass only starts the tasks, so the set is complete only after the wait above.
    std::lock_guard<std::mutex> hold(served_mutex);
    EXPECT_EQ(served, (std::set<SourceEntry*>{sources[0], sources[1]}));
  }
  EXPECT_EQ(sources[0]->pOwnTask, nullptr) << "given up by its server";
  EXPECT_EQ(sources[4]->pOwnTask, busy);
  // Detached before its entry is released, so the source never points to an entry that is gone.
  sources[4]->pOwnTask = nullptr;
  QAVP_ReleaseProcessResources(nullptr, busy);

  // The engine's table carries the file provider's server.
  xdpudp::RegisterRuntimeTable();
  EXPECT_NE(QAVP_RuntimeServicesTable().FileServer, nullptr);
  // The clean-up goes first and the release second, as the release takes away the anchor that the
  // clean-up still works on.
  QAVP_ShutdownCleanUp(anchor, 0);
  QAVP_ReleaseGlobalResources(anchor, 0);
}

// The provider-wide servers of a pass: counted and ended at once.
std::atomic<int> providerServers{0};
// Serves no single source, so it releases its process entry directly. It counts before that
// release, for the same reason as the recording server: the test reads the total once no task is
// left.
void CountingServer(ProcessEntry* entry) {
  ++providerServers;
  QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

// A pass of the combined provider after a lost collector: its file and script sources,
// loaded on the first pass and set pending again, get their servers beside the API and
// socket servers.
TEST(ServerStarts, ACombinedProviderPassStartsItsFileAndScriptServers) {
  QAVP_RuntimeServices services = xdpudp::RuntimeTable();
  services.FileServer = RecordingServer;
  services.ScriptServer = RecordingServer;
  services.SOCKpgmAPIServer = CountingServer;
  services.SocketServer = CountingServer;
  services.InitializeFileSpecControl = [](SourceEntry*) { return 1; };
  QAVP_RegisterRuntimeServices(&services);
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  // The common start-up leaves the type to its caller; the pass chooses which servers to start by
  // this field, so it has to be set before the pass.
  anchor->DPtype = QAVP_DP_ASFS;
  // Script servers are not started without this block, and the script source would then be missing
  // from the served set.
  ASSERT_NE(QAVP_InitializeScriptMB(anchor), nullptr);
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "MIXEDAPP", 1, nullptr);
  ASSERT_NE(application, nullptr);
  std::vector<SourceEntry*> sources;
  for (const auto& [kind, text] :
       {std::pair{"FILE", "/nonexistent/a.log"}, std::pair{"SCRIPT", "/nonexistent/b.sh"}}) {
    TableEntry* table = QAVP_InitializeTableEntry(application, kind, nullptr, nullptr, nullptr, 2);
    ASSERT_NE(table, nullptr);
    int used = 0;
    SourceEntry* source = QAVP_InitializeSourceEntry(anchor, table, kind, text, nullptr, &used);
    ASSERT_NE(source, nullptr) << kind;
    // Pending is the state in which a source waits for a server; in Active, for one, the pass
    // would leave it alone.
    QAVP_UpdateSourceEntryState(source, QAVP_Pending);
    sources.push_back(source);
  }
  {
    std::lock_guard<std::mutex> hold(served_mutex);
    // The set is shared by the tests and may still hold pointers to sources of an anchor already
    // released, which would spoil the comparison below.
    served.clear();
  }
  EXPECT_EQ(xdpudp::StartProviderServers(anchor), 1);
  WaitForNoTasks(anchor);
  EXPECT_EQ(providerServers.load(), 2) << "the API and the socket server";
  {
    std::lock_guard<std::mutex> hold(served_mutex);
    // Both sources have to be there, the file and the script one, since the two kinds of server
    // record into the same set.
    EXPECT_EQ(served, (std::set<SourceEntry*>(sources.begin(), sources.end())));
  }
  QAVP_ShutdownCleanUp(anchor, 0);
  QAVP_ReleaseGlobalResources(anchor, 0);
}

// The anchor comes from start-up alone, without script or database block. Both starts then return
// 0 and trace the reason, even though script entries exist.
TEST(ServerStarts, ScriptAndDatabaseServersNeedTheirBlocks) {
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  ASSERT_NE(QAVP_InitializeIOEntry(anchor, nullptr, QAVP_SOURCE_SCRIPT), nullptr);
  ASSERT_NE(QAVP_InitializeIOEntry(anchor, nullptr, QAVP_SOURCE_SCRIPT), nullptr);
  ASSERT_NE(QAVP_InitializeIOEntry(anchor, nullptr, QAVP_SOURCE_FILE), nullptr);
  // Three entries were made, two of them scripts; the file entry must not be counted.
  EXPECT_EQ(QAVP_GetScriptCount(anchor), 2);
  qtest::TraceCapture trace;
  EXPECT_EQ(xdpudp::CheckAndStartScriptServer(anchor, QAVP_ScriptServer), 0);
  EXPECT_TRUE(trace.Has("***** ScriptManagementBlock not allocated. Unable to start Script"));
  EXPECT_EQ(xdpudp::CheckAndStartODBCserver(anchor, QAVP_ODBCserver), 0);
  EXPECT_TRUE(trace.Has("***** ODBCmanagementBlock not allocated. Unable to start ODBC"));
  // Read without the lock, as no task was started that could change it; 0 shows that the refused
  // starts left no process entry counted.
  EXPECT_EQ(anchor->ProcessCount, 0);
  QAVP_ReleaseGlobalResources(anchor, 0);
}

}  // namespace
