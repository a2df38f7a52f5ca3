// qlbtool [member [node]]: runs members of SQL statements and directives against a data
// server.
#include <cstdio>
#include <string>
#include <vector>

#include "program.h"
#include "qbsmem/tmr1.h"
#include "qfn/anc1.h"
#include "qfn/pfm1.h"
#include "qlbcore/requester.h"

int main(int argc, char** argv) {
  ANC1_Initialize();
  const bool timers = qbstmini() == 0;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int status = 0;
  auto ctx = std::make_unique<qlbtool::DriverContext>();
  const uint32_t raised = PFM1_Run([&] { status = qlbtool::RunProgram(*ctx, arguments); });
  if (raised != 0) status = 8;
  std::fflush(stdout);
  if (timers) qbstmtrm();
  ANC1_Terminate();
  return status;
}
