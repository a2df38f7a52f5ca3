#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "qbscore/errors.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qtest/trace_capture.h"

namespace {

TEST(QbsErrorServices, LastErrorWordsArePerThread) {
  *qbserec() = 0x1234;
  *qbsersc() = 7;
  uint32_t other_error = 1, other_status = 1;
  std::thread([&] {
    other_error = *qbserec();
    other_status = *qbsersc();
    *qbserec() = 99;
  }).join();
  EXPECT_EQ(other_error, 0u);
  EXPECT_EQ(other_status, 0u);
  EXPECT_EQ(*qbserec(), 0x1234u);
  EXPECT_EQ(*qbsersc(), 7u);
  testing::internal::CaptureStdout();
  qbserpe();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR1_PrintError(1234)\n");
}

TEST(QbsErrorServices, DiagnosticRegistrationFillsTheBlock) {
  qbser_diag_t block{};
  qbser_area_t areas[2];
  int word = 0;
  qbserfdi("a-name-that-is-longer-than-forty-characters", -1, &block, areas, nullptr, &word, 2, 77, nullptr);
  EXPECT_EQ(std::string(block.name, 32), std::string("a-name-that-is-longer-than-forty-characters").substr(0, 32));
  EXPECT_EQ(block.id, 77);
  EXPECT_EQ(block.word, &word);
  EXPECT_EQ(block.capacity, 2u);
  EXPECT_EQ(block.used, 0u);
  EXPECT_EQ(qbser_current_diag(), &block);
  qbserfdi("short", 5, &block, areas, nullptr, nullptr, 2, 77, nullptr);
  EXPECT_EQ(std::string(block.name, 32), "short" + std::string(27, ' '));
  EXPECT_EQ(block.id, 5);
}

TEST(QbsErrorServices, FailingDiagnosticRoutineNeverEscapes) {
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("NONE (COMP:QBS ERROR)"), 0);
  static int calls = 0;
  qbser_diag_t block{};
  qbserfdi("diag", 1, &block, nullptr, [](qbser_diag_t*) {
    ++calls;
    PFM1__Raise(0x1234);
  }, nullptr, 0, 0, nullptr);
  qbserfdh(&block);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(trace.Has("Error encountered in Diagnostic Routine"));
  EXPECT_EQ(qbser_current_diag(), &block);
}

TEST(QbsErrorServices, RaisedFaultRunsTheThreadsDiagnosticRoutineOnce) {
  static int calls = 0;
  calls = 0;
  uint32_t fault = 0;
  std::thread([&] {
    qbser_diag_t block{};
    qbserfdi("capture", 2, &block, nullptr, [](qbser_diag_t*) { ++calls; }, nullptr, 0, 0, nullptr);
    fault = PFM1_Run([] { PFM1__Raise(0x55); });
  }).join();
  EXPECT_EQ(fault, 0x55u);
  EXPECT_EQ(calls, 1);
  // Another thread without a registration captures nothing.
  EXPECT_EQ(PFM1_Run([] { PFM1__Raise(0x56); }), 0x56u);
  EXPECT_EQ(calls, 1);
}

}  // namespace
