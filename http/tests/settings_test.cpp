// Set-up from settings and transport keywords; this program runs with its own settings
// (see CMakeLists.txt): both well-known ports 0, keywords at their special values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server_block.h"

namespace {

TEST(Settings, KeywordsAndSettingsShapeTheServerBlock) {
  QWB1_Initialize();
  qwb::ServerBlock* block = qwb::Server();
  qwb::BaseBlock* base = qwb::Base();
  EXPECT_EQ(base->http_port, 0u);
  EXPECT_EQ(base->line_limit, 100u);
  EXPECT_EQ(block->max_age, 300u);      // http_maxage:0
  EXPECT_EQ(block->concurrency, 8u);    // http_concurrency:0
  EXPECT_EQ(block->home, "/tmp/qwb-home");  // first token, trailing separator dropped
  EXPECT_LT(block->service_point.size(), 128u);  // the 128-character setting is ignored
  EXPECT_NE(block->service_point, std::string(128, 'p'));
  // Without a usable listen row there is no server and no thread.
  EXPECT_EQ(block->listener_count, 0u);
  EXPECT_TRUE(block->state & qwb::kServerDisabled);
  EXPECT_EQ(block->areas, nullptr);
  QWB1_server_t server = 0;
  EXPECT_EQ(QWB1_New(&server, "x", nullptr, nullptr, 0, nullptr), QWB1_STC_UNAVAILABLE);
}

}  // namespace
