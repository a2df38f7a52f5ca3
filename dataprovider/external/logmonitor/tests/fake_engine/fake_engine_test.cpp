// The fake metafile engine as the log monitor meets it: engine libraries loaded by the
// module loader, the entries' results, callbacks on the engine's own thread, and the
// control socket that tests in another process use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control_socket.h"
#include "engine.h"
#include "fake_engine_control.h"
#include "fake_engine_remote.h"
#include "qfn/csv1.h"

namespace {

// Looks up one export and stores it with the type of the pointer it is given. When the lookup
// fails, *entry keeps its old value, which is nullptr for the members of Entries. The constructor
// there ignores the result, so a missing entry shows up as a null member.
template <typename Fn>
bool Bind(CSV1_Handle library, const char* name, Fn* entry) {
  void* routine = nullptr;
  if (CSV1_Entry(library, name, &routine) != 0) return false;
  *entry = reinterpret_cast<Fn>(routine);
  return true;
}

// An engine library loaded as the log monitor loads it ("abcudp.dll"), with its entries.
class Entries {
 public:
  // Uses EXPECT because a fatal assertion cannot stand in a constructor. A failed load therefore
  // leaves an object whose entries are all null, and tests check an entry for null before they
  // call through it.
  explicit Entries(const std::string& module) {
    EXPECT_EQ(0, CSV1_Load(&library_, module.c_str())) << module;
    if (library_ == nullptr) return;
    Bind(library_, "QAVP_LoadMetafile", &load);
    Bind(library_, "QAVP_StartCommonProvider", &start);
    Bind(library_, "QAVP_StopCommonProvider", &stop);
    Bind(library_, "QAVP_RegisterStatusCallback", &status);
    Bind(library_, "QAVP_RegisterDataCallback", &data);
  }
  ~Entries() {
    if (library_ != nullptr) CSV1_Unload(library_);
  }
  // A copy would unload the same library handle a second time in its destructor.
  Entries(const Entries&) = delete;
  Entries& operator=(const Entries&) = delete;

  QAVP_LoadMetafileFn load = nullptr;
  QAVP_StartCommonProviderFn start = nullptr;
  QAVP_StopCommonProviderFn stop = nullptr;
  QAVP_RegisterStatusCallbackFn status = nullptr;
  QAVP_RegisterDataCallbackFn data = nullptr;

 private:
  CSV1_Handle library_ = nullptr;
};

// What the callbacks saw.
struct Seen {
  // The callbacks write these fields on the engine's thread and the test reads them on its own.
  // The plain fields need no lock because a test reads them after a send has returned, and a send
  // returns after its callback.
  std::thread::id thread;
  std::string table, source, description, pairs;
  // Neither online (1) nor offline (0), so a status callback that did not run can be told from one
  // that reported 0.
  int status = -1;
  std::atomic<bool> finished{false};
};
Seen seen;

// Records the latest row in seen, replacing the one before. A null value becomes "(null)", so
// {"Code", nullptr} reads "Code=(null);" and differs from an empty value, "Code=;".
int DataCallback(const char*, const char* table, const char* source, const char* description,
                 const QAVP_AttributePair* pairs, int count) {
  seen.thread = std::this_thread::get_id();
  seen.table = table;
  seen.source = source;
  seen.description = description;
  seen.pairs.clear();
  for (int i = 0; i < count; ++i)
    seen.pairs +=
        std::string(pairs[i].name) + "=" + (pairs[i].value ? pairs[i].value : "(null)") + ";";
  // A slow callback: the sender must still see it finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Set after the pause and after the other fields: a sender that did not wait for the callback
  // would most likely still find it false.
  seen.finished = true;
  return 0;
}

// Leaves description, pairs and finished as the last data callback set them, so finished tells
// nothing about a status.
int StatusCallback(const char*, const char* table, const char* source, int status) {
  seen.thread = std::this_thread::get_id();
  seen.table = table;
  seen.source = source;
  seen.status = status;
  return 0;
}

class FakeEngine : public testing::Test {
 protected:
  // The engine's state and seen outlive a single test, so both are reset here. The strings in seen
  // keep their old content until a callback overwrites them.
  void SetUp() override {
    // Must be set before a test constructs Entries, since this directory is where the loader finds
    // the fake libraries.
    setenv("QUENDAL_LIB_DIR", LOG_MONITOR_FAKE_ENGINE_DIR, 1);
    FakeEngine_Reset();
    seen.finished = false;
    seen.status = -1;
  }
  // A started FILE provider with both callbacks, through abcudp.
  QAVP_Handle Started(const Entries& engine) {
    QAVP_Handle handle = nullptr;
    EXPECT_EQ(0, engine.start(&handle, QAVP_PROVIDER_FILE));
    EXPECT_EQ(0, engine.status(handle, StatusCallback));
    EXPECT_EQ(0, engine.data(handle, DataCallback));
    return handle;
  }
};

TEST_F(FakeEngine, EveryLibraryBindsItsEntriesAndNosLacksTheStop) {
  for (const char* module : {"abcudp.dll", "xdpudp.dll", "kxdudp.dll"}) {
    Entries entries(module);
    EXPECT_TRUE(entries.load && entries.start && entries.stop && entries.status && entries.data)
        << module;
  }
  Entries nos("nosudp.dll");
  EXPECT_TRUE(nos.load && nos.start && nos.status && nos.data);
  // All other entries bind, so the library itself loaded and the null comes from the missing
  // export alone.
  EXPECT_EQ(nullptr, nos.stop);
}

TEST_F(FakeEngine, EntriesGiveTheEngineResults) {
  Entries engine("abcudp.dll");
  ASSERT_NE(nullptr, engine.start);
  QAVP_Handle handle = nullptr;
  EXPECT_EQ(1, engine.start(&handle, 9)) << "invalid type";
  // Tried while no provider is started, so the result cannot be the 14 of a duplicate start.
  EXPECT_EQ(3, engine.start(nullptr, QAVP_PROVIDER_FILE)) << "no storage for the handle";
  ASSERT_EQ(0, engine.start(&handle, QAVP_PROVIDER_FILE));
  ASSERT_NE(nullptr, handle);
  QAVP_Handle second = nullptr;
  EXPECT_EQ(14, engine.start(&second, QAVP_PROVIDER_FILE)) << "duplicate start";
  EXPECT_EQ(nullptr, second);

  // Not null and not a handle that start gave out, so the entries must answer 6 (unknown) rather
  // than 5 (none).
  QAVP_Handle stranger = reinterpret_cast<QAVP_Handle>(0x7);
  const std::string text = "//APPL X\n//NAME T\n//SOURCE FILE '/var/log/x'\n";
  // The length an entry expects includes the terminating zero: the text has 45 characters, so 46
  // is right, and 45 and 47 both give 7.
  const int length = static_cast<int>(text.size()) + 1;
  // The calls run while the array is being built, and a braced list is evaluated from first to
  // last. The order of the rows thus matters: the good load must precede the stop, and the rows on
  // a stopped handle must follow it. The loop below only compares.
  struct Case {
    const char* what;
    int result;
    int got;
  } cases[] = {
      {"status, no handle", 5, engine.status(nullptr, StatusCallback)},
      {"status, unknown handle", 6, engine.status(stranger, StatusCallback)},
      {"status, no callback", 8, engine.status(handle, nullptr)},
      {"data, no handle", 5, engine.data(nullptr, DataCallback)},
      {"data, unknown handle", 6, engine.data(stranger, DataCallback)},
      {"data, no callback", 8, engine.data(handle, nullptr)},
      {"load, no handle", 5, engine.load(nullptr, text.c_str(), length)},
      {"load, unknown handle", 6, engine.load(stranger, text.c_str(), length)},
      {"load, no text", 8, engine.load(handle, nullptr, 1)},
      {"load, empty text", 8, engine.load(handle, "", 1)},
      {"load, length without the zero", 7, engine.load(handle, text.c_str(), length - 1)},
      {"load, length past the zero", 7, engine.load(handle, text.c_str(), length + 1)},
      {"load", 0, engine.load(handle, text.c_str(), length)},
      {"stop, no handle", 5, engine.stop(nullptr)},
      {"stop, unknown handle", 6, engine.stop(stranger)},
      {"stop", 0, engine.stop(handle)},
      {"stop, stopped handle", 6, engine.stop(handle)},
      {"load, stopped handle", 6, engine.load(handle, text.c_str(), length)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.got) << c.what;

  // Eight load calls were made and one returned 0; refused texts are not recorded.
  EXPECT_EQ(1, FakeEngine_LoadCount());
  EXPECT_EQ(text, fake_engine::Mdl());
  EXPECT_EQ(1, FakeEngine_StartCount());
  EXPECT_EQ(1, FakeEngine_StopCount());
  // Failed calls count here, unlike in FakeEngine_StopCount: no handle, unknown handle, the real
  // stop and the repeated one make 4.
  EXPECT_EQ(4, FakeEngine_CallCount("QAVP_StopCommonProvider"));
  EXPECT_EQ(-1, FakeEngine_CallCount("QAVP_Nothing"));
  EXPECT_EQ("abcudp", fake_engine::LastLibrary());

  QAVP_Handle again = nullptr;
  ASSERT_EQ(0, engine.start(&again, QAVP_PROVIDER_FILE)) << "started again after the stop";
  EXPECT_NE(handle, again) << "a stopped handle is never handed out again";
}

TEST_F(FakeEngine, LibrariesShareOneStateAndFailuresComeOnce) {
  Entries abc("abcudp.dll");
  Entries xdp("xdpudp.dll");
  ASSERT_TRUE(abc.start && xdp.load);
  // The failure is used up by one call: the first start returns 2 and leaves handle null, the next
  // one succeeds.
  ASSERT_EQ(0, FakeEngine_FailNext("QAVP_StartCommonProvider", 2));
  EXPECT_EQ(-1, FakeEngine_FailNext("QAVP_Nothing", 2));
  QAVP_Handle handle = nullptr;
  EXPECT_EQ(2, abc.start(&handle, QAVP_PROVIDER_FILE));
  EXPECT_EQ(nullptr, handle);
  ASSERT_EQ(0, abc.start(&handle, QAVP_PROVIDER_FILE));
  EXPECT_EQ(0, xdp.load(handle, "first", 6)) << "the handle of one library serves the other";
  EXPECT_EQ("xdpudp", fake_engine::LastLibrary());
  ASSERT_EQ(0, FakeEngine_FailNext("QAVP_LoadMetafile", 9));
  EXPECT_EQ(9, xdp.load(handle, "second", 7));
  EXPECT_EQ(0, xdp.load(handle, "third", 6));
  // The refused "second" left no text, so "third" has index 1 and index 2 does not exist.
  EXPECT_EQ(2, FakeEngine_LoadCount());
  EXPECT_EQ("first", fake_engine::Mdl(0));
  EXPECT_EQ("third", fake_engine::Mdl(-1));
  EXPECT_EQ("", fake_engine::Mdl(2));
  char small[4];
  // Four bytes hold "fir" and the terminator, while the result is still the full length, 5. A
  // caller can so detect a cut text, or ask for the size first as Mdl does.
  EXPECT_EQ(5, FakeEngine_Mdl(0, small, sizeof small));
  EXPECT_STREQ("fir", small);
}

TEST_F(FakeEngine, CallbacksRunOnTheEngineThreadAndTheSenderWaits) {
  EXPECT_EQ(-1, FakeEngine_SendRow("a", "T", "s", "d", nullptr, 0)) << "nothing started";
  Entries engine("abcudp.dll");
  ASSERT_NE(nullptr, engine.start);
  Started(engine);
  QAVP_AttributePair pairs[] = {{"Message", "disk full"}, {"Code", nullptr}};
  ASSERT_EQ(0, FakeEngine_SendRow("ABC", "Table", "src1", "/var/log/a.log", pairs, 2));
  EXPECT_TRUE(seen.finished) << "SendRow returns after the callback";
  EXPECT_NE(std::this_thread::get_id(), seen.thread);
  EXPECT_EQ("Table", seen.table);
  EXPECT_EQ("src1", seen.source);
  EXPECT_EQ("/var/log/a.log", seen.description);
  EXPECT_EQ("Message=disk full;Code=(null);", seen.pairs);
  // Kept aside because the status callback overwrites seen.thread.
  std::thread::id engineThread = seen.thread;

  ASSERT_EQ(0, FakeEngine_SendStatus("ABC", "Table", "src2", 0));
  EXPECT_EQ(0, seen.status);
  EXPECT_EQ("src2", seen.source);
  EXPECT_EQ(engineThread, seen.thread) << "one engine thread";

  // One pair above the limit of 127 is refused, and exactly 127 go through.
  std::vector<QAVP_AttributePair> many(128, QAVP_AttributePair{"n", "v"});
  EXPECT_EQ(-2, FakeEngine_SendRow("ABC", "Table", "s", "d", many.data(), 128));
  EXPECT_EQ(0, FakeEngine_SendRow("ABC", "Table", "s", "d", many.data(), 127));
}

// Running totals, unlike seen, which keeps only the last row; a batch needs both the number and
// the order of its rows.
int rowsSeen = 0;
std::string sourcesSeen;
int CountingCallback(const char*, const char*, const char* source, const char*,
                     const QAVP_AttributePair*, int count) {
  ++rowsSeen;
  sourcesSeen += std::string(source) + ":" + std::to_string(count) + ";";
  return 0;
}

// A data callback that reports its source offline from inside itself.
int ReportingCallback(const char* application, const char* table, const char* source, const char*,
                      const QAVP_AttributePair*, int) {
  // This already runs on the engine's thread. If the nested send queued its callback and waited
  // for that thread, it would wait for itself forever. Its result is passed on as the result of
  // the data callback.
  return FakeEngine_SendStatus(application, table, source, 0);
}

TEST_F(FakeEngine, ACallbackMayAskForAnotherWithoutWaitingForItself) {
  Entries engine("abcudp.dll");
  ASSERT_NE(nullptr, engine.start);
  QAVP_Handle handle = Started(engine);
  // Replaces only the data callback; StatusCallback from Started stays registered and receives the
  // nested status.
  ASSERT_EQ(0, engine.data(handle, ReportingCallback));
  ASSERT_EQ(0, FakeEngine_SendRow("ABC", "Table", "src9", "d", nullptr, 0));
  // A change from -1 to 0 shows that the nested callback had run by the time SendRow returned.
  EXPECT_EQ(0, seen.status);
  EXPECT_EQ("src9", seen.source);
}

TEST_F(FakeEngine, RowsGoInOrderInOneTurnAndABadOneStopsThemAll) {
  Entries engine("abcudp.dll");
  ASSERT_NE(nullptr, engine.start);
  QAVP_Handle handle = Started(engine);
  ASSERT_EQ(0, engine.data(handle, CountingCallback)) << "a later registration replaces";
  QAVP_AttributePair pair{"Message", "m"};
  FakeEngine_Row rows[] = {{"a", "/a", &pair, 1}, {"b", "/b", nullptr, 0}, {"a", "/a", &pair, 1}};
  ASSERT_EQ(0, FakeEngine_SendRows("ABC", "Table", rows, 3));
  EXPECT_EQ("a:1;b:0;a:1;", sourcesSeen);
  // The bad row is the last one on purpose: if counts were checked while sending, the two good
  // rows before it would go out and rowsSeen would reach 5 instead of staying 3.
  rows[2].count = 128;
  EXPECT_EQ(-2, FakeEngine_SendRows("ABC", "Table", rows, 3));
  EXPECT_EQ(3, rowsSeen) << "nothing of a batch with a bad row";
}

TEST_F(FakeEngine, TheControlSocketDrivesTheCallbacks) {
  // A writable array, since mkdtemp replaces the X characters in place with the name it created.
  char dir[] = "/tmp/fake-engine-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/control";
  {
    // Built directly on the engine instance, so this test needs no FAKE_ENGINE_CONTROL. The block
    // ends its life before the check that the path is gone.
    fake_engine::ControlSocket control(path, fake_engine::Engine::Instance());
    // With the default of 0 seconds a failed connect is not retried, so the socket must already
    // accept connections when the ControlSocket constructor returns.
    fake_engine::RemoteEngine client(path);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ("error no provider or callback", client.Ask("row\tA\tT\ts\td"));

    Entries engine("abcudp.dll");
    ASSERT_NE(nullptr, engine.start);
    Started(engine);
    // Fields are divided by tabs alone, so the blanks in the path and in the value survive. "Code"
    // has no "=" and arrives with a null value.
    EXPECT_EQ("ok 0", client.Ask("row\tABC\tTable\tsrc\t/var/log/a b.log\tMsg=x = y\tCode"));
    EXPECT_TRUE(seen.finished) << "the reply comes after the callback";
    EXPECT_EQ("/var/log/a b.log", seen.description);
    EXPECT_EQ("Msg=x = y;Code=(null);", seen.pairs);
    EXPECT_EQ("ok 0", client.Ask("status\tABC\tTable\tsrc\t1"));
    EXPECT_EQ(1, seen.status);

    // These requests are sent in the loop, not while the array is built. The counts of 1 come from
    // Started; the row refused earlier called no entry. "up" is not 0 or 1, and the short row
    // lacks its source and description.
    struct Case {
      const char* request;
      const char* reply;
    } cases[] = {
        {"count\tQAVP_StartCommonProvider", "ok 1"},
        {"count\tQAVP_RegisterDataCallback", "ok 1"},
        {"count\tQAVP_Nothing", "error unknown entry QAVP_Nothing"},
        {"loads", "ok 0"},
        {"status\tABC\tTable\tsrc\tup", "error unknown request"},
        {"row\tABC\tTable", "error unknown request"},
        {"reboot", "error unknown request"},
        {"", "error unknown request"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.reply, client.Ask(c.request)) << c.request;
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "the socket goes with its owner";
  std::filesystem::remove_all(dir);
}

}  // namespace
