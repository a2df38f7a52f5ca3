// The plug-in as the framework loads it: requests of a registered table get their
// wrappers when made, and a "thresh" command reaches the running requests of the
// situation it names last.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "own_threshold.h"
#include "qgn/builtin_table.h"
#include "qgn/dynamic_library.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/request.h"
#include "qgn/table_manager.h"

namespace {

// NAME char 8 at 0, VALUE long at 8.
const BuiltinColumn kColumns[] = {{"name", "NAME", 0, 8, IntfChar},
                                  {"value", "VALUE", 8, 4, IntfLong}};
constexpr uint32_t kRowSize = 12;

class RunningRequest : public BuiltinRequest {
 public:
  RunningRequest(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "running", kColumns, 2, kRowSize, 4) {}
  int TakeSample() override { return 0; }
  void CommandCompleted(VexoAutomationCapsule* capsule) override {
    lastResult = capsule->Results();
    BuiltinRequest::CommandCompleted(capsule);
  }
  int32_t lastResult = -1;
};

class RunningRequestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Novem_InitializeThresholdConfiguration();
    manager_ = new BuiltinManager<RunningRequest>("LIMITS", "RUNNING");
    ASSERT_EQ(TableManager::RegisterWithManager(manager_), 0);
  }

  RunningRequest* Start(const char* situation) {
    StartDetail start;
    start.detail.sampleType = IntfException;
    start.detail.interval = 60000;
    strncpy(start.detail.situationName, situation, sizeof(start.detail.situationName) - 1);
    start.instructions = std::make_unique<char[]>(1);
    start.predicate.reset(limitstest::OwnValueThreshold());
    ContextInfo context{1, 0};
    EXPECT_EQ(manager_->AddRequest(std::move(start), &context), 0);
    auto* request = static_cast<RunningRequest*>(vexo::UseHandle(context.agentRequestId));
    if (request != nullptr) request->Drop();
    return request;
  }

  // How many of the rows (NAME, VALUE) the request keeps.
  static int Kept(RunningRequest* request,
                  std::initializer_list<std::pair<const char*, int32_t>> rows) {
    std::string block;
    for (const auto& [name, value] : rows) {
      char row[kRowSize] = {};
      memset(row, ' ', 8);
      memcpy(row, name, strlen(name));
      memcpy(row + 8, &value, 4);
      block.append(row, kRowSize);
    }
    request->ClearCount();
    request->AddData(block.data(), static_cast<int>(rows.size()));
    return static_cast<int>(request->NumDataItems());
  }

  // Runs the command as the framework runs take-action commands of its prefix; the
  // result the command finished with.
  static int32_t Command(RunningRequest* request, const std::string& command) {
    Novem_CommandCallback callback =
        RemoteManager::GetManager()->FindCommandCallback(command.c_str());
    EXPECT_NE(callback, nullptr);
    if (callback == nullptr) return -1;
    EXPECT_EQ(vexo::UseHandle(request->Handle()), request);  // the capsule's pin
    callback(new VexoAutomationCapsule(request, nullptr, 0, command.c_str()));
    return request->lastResult;
  }

  static TableManager* manager_;
};
TableManager* RunningRequestsTest::manager_ = nullptr;

TEST_F(RunningRequestsTest, CommandReachesTheRunningRequestsOfTheLastSituation) {
  ASSERT_NE(Novem_GetThresholdHook(), nullptr) << "the plug-in was not bound";
  RunningRequest* listed = Start("RUN_LISTED");
  RunningRequest* first = Start("RUN_FIRST");
  RunningRequest* last = Start("RUN_LAST");
  ASSERT_NE(listed, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  Novem_Predicate* wrapper = listed->Predicate();
  EXPECT_EQ(wrapper->Kind(), 2);
  EXPECT_EQ(first->Predicate()->Kind(), 0);
  EXPECT_EQ(Kept(listed, {{"a", 50}, {"b", 50}}), 1);

  EXPECT_EQ(Command(listed,
                    "thresh:<r><situation name=\"RUN_FIRST\"><threshold column=\"VALUE\" "
                    "value=\"100\"/></situation><situation name=\"RUN_LISTED\"><key "
                    "column=\"NAME\" value=\"a\"><threshold column=\"VALUE\" value=\"40\"/>"
                    "</key></situation><situation name=\"RUN_LAST\"><threshold "
                    "column=\"VALUE\" value=\"100\"/></situation></r>"),
            0);
  // The listed request follows the merged tree with the wrapper it had.
  EXPECT_EQ(listed->Predicate(), wrapper);
  EXPECT_EQ(Kept(listed, {{"a", 50}, {"b", 50}}), 2);
  // Only the last situation's running requests re-fetch their thresholds.
  EXPECT_EQ(first->Predicate()->Kind(), 0);
  EXPECT_EQ(last->Predicate()->Kind(), 2);
  EXPECT_EQ(Kept(last, {{"a", 50}, {"b", 150}}), 1);
  // Requests made from now on consult the list.
  EXPECT_EQ(Start("RUN_FIRST")->Predicate()->Kind(), 2);

  // A broken document is refused and changes nothing.
  EXPECT_NE(Command(listed,
                    "thresh:<situation name=\"RUN_LISTED\"><key column=\"NAME\" "
                    "value=\"a\"><threshold column=\"VALUE\" value=\"60\"/></key"),
            0);
  EXPECT_EQ(Kept(listed, {{"a", 50}, {"b", 50}}), 2);
}

}  // namespace
