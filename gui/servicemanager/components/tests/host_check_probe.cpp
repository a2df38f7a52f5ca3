// The host self-reference check run by the end-to-end test inside a network namespace,
// where "ip netns exec" puts the namespace's hosts and resolver files in place:
//   host_check_probe adapters                 the adapter list, "address<TAB>name" a line
//   host_check_probe resolve NAME             the entry FindHost gives and the time taken
//   host_check_probe check LOG KIND SILENT ANSWER UDP PIPE SPIPE
//                                            the check with hosts ("-": protocol unused),
//                                            the box answered ok or cancel; the result,
//                                            the box's caption and text, the log in LOG
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "svcbase/log.h"
#include "svccomponents/host_self_reference.h"

int main(int argc, char** argv) {
  using svccomponents::CNetworkAdapterList;
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "adapters") {
    CNetworkAdapterList list;
    list.Scan();
    for (const auto& entry : list.Entries())
      std::printf("%s\t%s\n", entry.address.c_str(), entry.name.c_str());
    return 0;
  }
  if (command == "resolve" && argc == 3) {
    CNetworkAdapterList list;
    list.Scan();
    svccomponents::NetworkAdapter entry;
    auto start = std::chrono::steady_clock::now();
    bool found = list.FindHost(argv[2], &entry);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("%d\t%s\t%s\t%lld\n", found ? 1 : 0, entry.name.c_str(), entry.address.c_str(),
                static_cast<long long>(took.count()));
    return 0;
  }
  if (command == "check" && argc == 9) {
    if (!svcbase::TheServiceLog().Open(argv[2])) return 2;
    svccomponents::HostCheckRequest request;
    request.kind = static_cast<svccomponents::HostCheckKind>(std::atoi(argv[3]));
    request.silentMode = std::string(argv[4]) == "1";
    const bool answer = std::string(argv[5]) == "ok";
    std::string hosts[] = {argv[6], argv[7], argv[8]};
    request.udpUsed = hosts[0] != "-";
    request.pipeUsed = hosts[1] != "-";
    request.spipeUsed = hosts[2] != "-";
    if (request.udpUsed) request.udpHost = hosts[0];
    if (request.pipeUsed) request.pipeHost = hosts[1];
    if (request.spipeUsed) request.spipeHost = hosts[2];
    bool shown = false;
    std::string box;
    bool result = svccomponents::CheckHostSelfReference(
        request, [&](const std::string& caption, const std::string& text) {
          shown = true;
          box = caption + "\n" + text;
          return answer;
        });
    std::printf("result %d shown %d\n%s", result ? 1 : 0, shown ? 1 : 0, box.c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: host_check_probe adapters | resolve NAME | check ...\n");
  return 2;
}
