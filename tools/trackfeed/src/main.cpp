// trackfeed: started by the data provider with CP_PORT in its environment.
#include "qfn/program_usage.h"
#include "trackfeed/vlx_client.h"

namespace {

constexpr const char* kUsage =
    "usage: trackfeed\n"
    "Started by the data provider, with the port of its custom-provider server in CP_PORT;\n"
    "it feeds the tracking tables until the server ends the connection.";

}  // namespace

int main(int argc, char** argv) {
  // The command line is answered before any connection: it takes no argument.
  if (int answer = qfn::AnswerNoArguments("trackfeed", argc, argv, kUsage); answer >= 0)
    return answer;
  return vlx_client::main(argc, argv);
}
