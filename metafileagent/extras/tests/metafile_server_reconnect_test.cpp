// The metafile server's engine process killed while its client engine waits for an
// answer: that requester gets -2, and the client reconnects to a new server on the port
// 10 s after the loss.
#include "metafile_server_engines.h"

namespace {

using namespace metaserver_engines;

TEST_F(TwoEngineProcesses, KilledServerGivesMinusTwoAndTheClientReconnects) {
  first_ = ServingEngine("first", first_collector_, served_);
  ASSERT_NE(first_, nullptr);
  second_ = Engine("second", second_collector_, qtest::NamedDirectory("empty", true));
  ASSERT_NE(second_, nullptr);
  ASSERT_TRUE(Within(15000, [&] { return Published(*second_); }));
  // The server stops answering; the request waits, and the server dies under it.
  ASSERT_TRUE(first_->Stop()) << "the server did not stop";
  second_->Send("LOAD REMOTE");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  first_->Signal(SIGKILL);
  auto lost = Clock::now();
  EXPECT_EQ(second_->WaitFor("LOADED", 30), "LOADED 0 -2");
  first_->Finish(10, SIGKILL);
  first_.reset();
  // A new server on the port before the client's 10 s are over.
  replacement_ = Engine("replacement", first_collector_, served_);
  ASSERT_NE(replacement_, nullptr);
  second_->Send("LOAD REMOTE");
  EXPECT_EQ(second_->WaitFor("LOADED", 30), "LOADED 0 -2") << "still waiting to reconnect";
  bool fetched = false;
  while (!fetched && Clock::now() - lost < std::chrono::seconds(40)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    second_->Send("LOAD REMOTE");
    fetched = second_->WaitFor("LOADED", 30) == "LOADED 1 0";
  }
  EXPECT_TRUE(fetched);
  EXPECT_GE(Clock::now() - lost, std::chrono::seconds(10)) << "not before its 10 s";
}

}  // namespace
