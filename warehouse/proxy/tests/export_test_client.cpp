// qys_export_test_client: one agent's history client exporting to the export test server,
// so that a test can run several agents at once, each with its own history folder
// (VEXO_HIST_DIR) and so its own export marks.
//
//   qys_export_test_client <route address> <history file>...
//
// It exports the files one after the other, the status of each arriving at this process's
// own listener, prints "STATUS <file> <status>" per file and ends with "DONE".
#include <cstdio>
#include <string>
#include <thread>

#include "qrp/qrp.h"
#include "qyslink/qyslink.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("ERROR usage: qys_export_test_client <route> <history file>...\n");
    return 2;
  }
  status__t st = 0;
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  rpc__use_family(2, address, &length, &st);
  if (st != 0) {
    std::printf("ERROR endpoint\n");
    return 1;
  }
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(8, &s);
  });
  const std::string notify =
      "ip:127.0.0.1[" + std::to_string(socket__inq_port(address, length, &st)) + "]";
  for (int i = 2; i < argc; ++i) {
    uint32_t status = QYS_ExportHistory(0, argv[i], nullptr, nullptr, "QRM", "DSKTAB", "WAREHOUSE",
                                        "DSKTAB", "Primary:HOST:NT", "", "qnduser", argv[1],
                                        notify.c_str(), nullptr, nullptr);
    std::printf("STATUS %s %u\n", argv[i], status);
    std::fflush(stdout);
  }
  rpc__shutdown(&st);
  listener.join();
  std::printf("DONE\n");
  std::fflush(stdout);
  return 0;
}
