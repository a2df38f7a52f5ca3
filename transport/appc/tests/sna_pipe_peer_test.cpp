// Two processes over sna.pipe: the pipe echo program serves on the stand-in's conversations,
// a pipe client here sends packets of 64 bytes, 1 KB and 4 KB and reads the echoes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtr/qtr.h"
#include "test_environment.h"

namespace {

// Both processes share the stand-in's directory and units; each names its own alias.
std::vector<std::string> Environment(const char* alias) {
  const std::string dir = appc_test::TestRoot() + "/sna";
  return {"QUENDAL_LIB_DIR=" QTRAPPC_LIB_DIR,
          "QAPPC_DIR=" + dir,
          "QAPPC_CONFIG=" + dir + ".units",
          std::string("QRPFP_ALIAS=") + alias,
          "QRPFP_TPNAME=PIPETP",
          "QRPFP_MODE=#INTER",
          "QTR_TRANSPORT=sna.pipe"};
}

const bool environment_ready = [] {
  const std::string dir = appc_test::TestRoot() + "/sna";
  appc_test::UseStack(dir, "PARENT NETA.LUP\nCHILD NETA.LUC\n");
  for (const std::string& entry : Environment("PARENT")) {
    const size_t at = entry.find('=');
    setenv(entry.substr(0, at).c_str(), entry.substr(at + 1).c_str(), 1);
  }
  return true;
}();

std::vector<uint8_t> AddressOf(const std::string& text) {
  std::vector<uint8_t> address(128);
  uint32_t length = static_cast<uint32_t>(address.size());
  EXPECT_EQ(QTR1_StringToAddress(0, text.data(), static_cast<uint32_t>(text.size()), 0,
                                 address.data(), &length),
            QTR1_STC_OK)
      << text;
  address.resize(length);
  return address;
}

// Sends count messages of size bytes one at a time; how many came back intact.
uint32_t Exchange(QTR1_ccb_t* circuit, uint32_t count, uint32_t size) {
  std::string message(size, 'm');
  char buffer[8192];
  for (uint32_t sent = 0; sent < count; ++sent) {
    memcpy(message.data(), &sent, sizeof sent);
    if (QTR1_Send(circuit, message.data(), size) != QTR1_STC_OK) return sent;
    QTR1_stc_t status = QTR1_STC_NOTREADY;
    uint32_t length = 0;
    for (int wait = 0; wait < 20 && status == QTR1_STC_NOTREADY; ++wait) {
      length = sizeof buffer;
      status = QTR1_ReceiveOn(circuit, buffer, &length);
      if (status == QTR1_STC_NOTREADY && QTR1_Wait(circuit, 1, 10) != QTR1_STC_OK) return sent;
    }
    uint32_t number = 0;
    memcpy(&number, buffer, sizeof number);
    if (status != QTR1_STC_OK || length != size || number != sent) return sent;
  }
  return count;
}

TEST(SnaPipe, EchoAcrossTwoProcesses) {
  ASSERT_TRUE(environment_ready);
  qtest::ChildProcess echo({QTR_PIPE_ECHO, "1918", "30", "0x2B"}, Environment("CHILD"));
  ASSERT_EQ(echo.ReadLine(), "ready 1918") << "the echo process binds on sna.pipe";
  // The echo's listening program is a socket of the stand-in.
  bool listening = false;
  for (const auto& entry : std::filesystem::directory_iterator(appc_test::TestRoot() + "/sna"))
    listening |= entry.path().extension() == ".tp";
  EXPECT_TRUE(listening);
  auto target = AddressOf("sna.pipe:NETA.LUC.#INTER.PIPETP[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0),
            QTR1_STC_OK);
  EXPECT_EQ(Exchange(circuit, 20, 64), 20u);
  EXPECT_EQ(Exchange(circuit, 20, 1024), 20u);
  EXPECT_EQ(Exchange(circuit, 20, 4000), 20u) << "packets near the 4096-byte limit";
  EXPECT_EQ(QTR1_Send(circuit, "quit", 4), QTR1_STC_OK);
  QTR1_Drop(circuit);
}

}  // namespace
