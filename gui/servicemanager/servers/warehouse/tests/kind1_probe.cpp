// One kind-1 configuration run for the tests, started in a private mount namespace whose
// account files are copies:
//   svcwarehouse_kind1_probe <log directory> <data source> <database> <user> <password>
//                            <Y|N database creation> <old password>
// prints "result <0|1>", then "login <status>" and "old <status>" of ACF1_Login with the
// new and the old password.
#include <cstdio>
#include <string>

#include "qfn/acf1.h"
#include "svcwarehouse/warehouse_config.h"

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  bool result = false;
  {
    svcwarehouse::CWarehouseConfig config(argv[1]);
    result = config.ConfigureDatabase(svcwarehouse::kQuarbase, argv[2], argv[3], "instadmin",
                                      "instpw", argv[4], argv[5], std::string(argv[6]) == "Y");
  }
  std::printf("result %d\nlogin %d\nold %d\n", result ? 1 : 0, ACF1_Login(argv[4], argv[5]),
              ACF1_Login(argv[4], argv[7]));
  return 0;
}
