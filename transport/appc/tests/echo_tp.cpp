// A transaction program in a process of its own: "echo" answers each turn with the bytes
// it received and reports on standard output the status that ended the conversation;
// "noclaim" returns from every conversation without claiming it.
//   qtrappc_echo_tp echo|noclaim ALIAS TPNAME
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qtrappc/com1.h"

namespace {

void Report(const std::string& line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

void Echo(void*) {
  uint32_t conversation = 0;
  if (COM1_ReceiveAllocate(0, &conversation) != 0) return Report("no conversation");
  std::string turn;
  for (;;) {
    char buffer[4096];
    uint32_t what = 0, length = 0, status = 0, rts = 0;
    const int result =
        COM1_Receive(conversation, buffer, sizeof buffer, &what, &length, &status, &rts);
    if (result != 0) return Report("result " + std::to_string(result));
    turn.append(buffer, length);
    if (status == 2 || status == 3 || status == 4) COM1_Confirmed(conversation);
    if (status == 4) return Report("status 4 after " + std::to_string(turn.size()));
    if (status == 1 || status == 3) {
      COM1_SendData(conversation, turn.data(), static_cast<uint32_t>(turn.size()), &rts);
      COM1_PrepareToReceive(conversation);
      turn.clear();
    }
  }
}

void NoClaim(void*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  uint32_t lu = 0;
  if (COM1_CreateLocalLu(&lu, argv[2], static_cast<uint32_t>(strlen(argv[2]))) != 0) return 3;
  COM1_tp_callback_t callback = strcmp(argv[1], "echo") == 0 ? Echo : NoClaim;
  if (COM1_DefineLocalTp(lu, argv[3], static_cast<uint32_t>(strlen(argv[3])), 0, callback) != 0)
    return 4;
  Report("ready");
  // Runs until the test closes its standard input or kills it.
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  return 0;
}
