// Listen sets and waits across wait vectors (the core's internals).
#include <chrono>
#include <future>
#include <vector>

#include "core_fixture.h"
#include "server.h"

namespace {

using namespace coretest;
using namespace std::chrono_literals;

class TrcoreWait : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMemNetwork();
    ASSERT_EQ(QTR1_ServerNew(&server_, 64, 0, 0, 0), QTR1_STC_OK);
  }
  void TearDown() override {
    {
      qtr::LockGuard guard(server_->lock);
      while (server_->listen_count) qtr::EndListen(server_, server_->listen[0].binding);
      for (qtr::BCB* bcb : bindings_) qtr::DeleteEndpoint(bcb);
    }
    QTR1_ServerDelete(server_);
  }
  qtr::BCB* NewBinding() {
    qtr::BCB* bcb = nullptr;
    EXPECT_EQ(qtr::Bind(&bcb, kDgram, 0, &server_->lock, QTR1_BIND_SERVER), QTR1_STC_OK);
    bcb->owner = server_;
    bindings_.push_back(bcb);
    return bcb;
  }
  QTR1_server_t* server_ = nullptr;
  std::vector<qtr::BCB*> bindings_;
};

TEST_F(TrcoreWait, ResultCapacityRoundsUpToThirtyTwo) {
  std::vector<qtr::ListenEntry> entries;
  for (int i = 0; i < 33; ++i) entries.push_back(qtr::ListenEntry{NewBinding(), 1});
  struct Case {
    uint32_t count, capacity;
  };
  for (Case c : {Case{1, 32}, Case{32, 32}, Case{33, 64}}) {
    qtr::WaitBlock* block = nullptr;
    ASSERT_EQ(qtr::WaitOpen(&block, entries.data(), c.count), QTR1_STC_OK);
    EXPECT_EQ(block->result_capacity, c.capacity) << c.count;
    EXPECT_EQ(block->flags & QTR1_WB_ASYNCHRONOUS, 0u);  // one vector, nobody listening
    qtr::WaitClose(block);
  }
  qtr::WaitBlock* block = nullptr;
  EXPECT_EQ(qtr::WaitOpen(&block, entries.data(), 0), QTR1_STC_INTERNALERROR);
}

TEST_F(TrcoreWait, RemovingABindingMovesTheLastIntoItsPlace) {
  qtr::BCB* first = NewBinding();
  qtr::BCB* second = NewBinding();
  qtr::BCB* third = NewBinding();
  qtr::LockGuard guard(server_->lock);
  for (qtr::BCB* bcb : {first, second, third}) ASSERT_EQ(qtr::Invite(server_, bcb), QTR1_STC_OK);
  EXPECT_EQ(third->listen_index, 3u);
  ASSERT_EQ(qtr::EndListen(server_, first), QTR1_STC_OK);
  EXPECT_EQ(first->listen_index, 0u);
  EXPECT_EQ(third->listen_index, 1u);
  EXPECT_EQ(server_->listen[0].binding, third);
  EXPECT_EQ(server_->listen_count, 2u);
  EXPECT_EQ(qtr::EndListen(server_, first), QTR1_STC_NOTLISTENING);
}

TEST_F(TrcoreWait, ATimedWaitEndsNotReadyAndMovesTheGenerationOn) {
  qtr::ListenEntry entry{NewBinding(), 1};
  qtr::WaitBlock* block = nullptr;
  ASSERT_EQ(qtr::WaitOpen(&block, &entry, 1), QTR1_STC_OK);
  uint32_t generation = block->generation;
  QTR1_wresult_t result;
  uint32_t count = 1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(qtr::Wait(block, &result, &count, 1, nullptr), QTR1_STC_NOTREADY);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(block->generation, generation + 1);
  // A late posting of the finished wait is refused.
  QTR1_wresult_t late{entry.binding, 1};
  EXPECT_EQ(QTR1_WaitPost(block, generation, &late, 1), 0u);
  qtr::WaitClose(block);
}

TEST_F(TrcoreWait, EndListenFromAnotherThreadWakesTheListener) {
  qtr::BCB* bcb = NewBinding();
  {
    qtr::LockGuard guard(server_->lock);
    ASSERT_EQ(qtr::Invite(server_, bcb), QTR1_STC_OK);
  }
  qtr::ListenEntry entry{bcb, 1};
  qtr::WaitBlock* block = nullptr;
  ASSERT_EQ(qtr::WaitOpen(&block, &entry, 1), QTR1_STC_OK);
  EXPECT_EQ(block->flags & QTR1_WB_ASYNCHRONOUS, QTR1_WB_ASYNCHRONOUS);
  auto waiting = std::async(std::launch::async, [&] {
    QTR1_wresult_t result;
    uint32_t count = 1;
    return qtr::Wait(block, &result, &count, 0, &server_->cancel);
  });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  {
    qtr::LockGuard guard(server_->lock);
    ASSERT_EQ(qtr::EndListen(server_, bcb), QTR1_STC_OK);
  }
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), QTR1_STC_NOTREADY);
  qtr::WaitClose(block);
}

TEST_F(TrcoreWait, PostedBindingsAreReturnedWithTheirEvents) {
  qtr::BCB* quiet = NewBinding();
  qtr::BCB* busy = NewBinding();
  qtr::ListenEntry entries[] = {{quiet, 1}, {busy, 1}};
  qtr::WaitBlock* block = nullptr;
  ASSERT_EQ(qtr::WaitOpen(&block, entries, 2), QTR1_STC_OK);
  // A datagram to the second binding, from an outbound circuit.
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, busy->external, busy->external_length, 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(client, "x", 1), QTR1_STC_OK);
  QTR1_wresult_t results[2];
  uint32_t count = 2;
  ASSERT_EQ(qtr::Wait(block, results, &count, 5, nullptr), QTR1_STC_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(results[0].endpoint, busy);
  EXPECT_EQ(results[0].mask, 1u);
  EXPECT_EQ(busy->posted.load() & 1, 1u);
  qtr::WaitClose(block);
  QTR1_Drop(client);
}

}  // namespace
