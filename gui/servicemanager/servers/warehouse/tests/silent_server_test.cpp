// A database server that takes the connection and then says nothing must not hold the
// run: the login's time limit ends it, and the run reports the failed connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "qtest/case_directory.h"
#include "qtest/odbc_ini.h"
#include "svcwarehouse/warehouse_config.h"
#include "warehouse_log_reader.h"

namespace {

TEST(SilentDatabaseServerTest, TheLoginTimeLimitEndsTheRun) {
  const std::string odbc = qtest::NamedDirectory("odbc", true);
  const std::string logs = qtest::NamedDirectory("logs", true);
  ASSERT_EQ(qtest::WriteOdbcIni(odbc, {}), "");
  // Listening, never accepting: the kernel completes the handshake and nothing answers.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  setenv("SVCPANEL_PG_SERVER", server.c_str(), 1);
  setenv("SVCPANEL_ODBC_TIMEOUT", "2", 1);

  const auto start = std::chrono::steady_clock::now();
  svcwarehouse::CWarehouseConfig config(logs);
  EXPECT_TRUE(config.ConfigureDatabase(svcwarehouse::kSqlServer, "Silent", "SILENT", "admin",
                                       "Silent-Admin-Pw", "user", "Silent-User-Pw", true));
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(listener);
  EXPECT_LT(took, std::chrono::seconds(15));
  const std::string log = svcwarehouse_test::ReadFile(config.GetLogPath());
  EXPECT_NE(log.find("Warning: Data source connection failed for userid: user"), std::string::npos)
      << log;
}

}  // namespace
