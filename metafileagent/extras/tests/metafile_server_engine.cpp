// An engine process of the older build for the metafile server's end-to-end test: a
// stand-alone FILE provider (its settings from the environment the test gives it) that
// takes commands on standard input and answers on standard output:
//   LOAD <name>  compiles the metafile of the name as a load by name does, under the
//                command lock, and starts the file server: "LOADED <1|0> <area status>"
//   AREA         "AREA <1|0>": whether a metafile client's request area is published
//   QUIT, or the end of input: the provider is shut down and the program ends.
// "READY" comes first once the provider has its anchor, "NO ANCHOR" when it failed to start.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"

namespace {

// One line in one write: the provider prints its error messages on the same output from
// its own threads, and a line written in pieces could have one of them inside it.
void Answer(const std::string& line) { std::cout << line + "\n" << std::flush; }

}  // namespace

int main() {
  QAVP_SetDPprogramStart();
  // The provider returns early when it cannot start (its console port taken, say): the
  // program says so at once rather than after the whole wait for the anchor.
  std::atomic<bool> providerEnded{false};
  std::thread provider([&providerEnded] {
    int type = QAVP_DP_FILE;
    QAVP_StartDataProvider(&type);
    providerEnded = true;
  });
  DP_Anchor* anchor = nullptr;
  for (int i = 0; i < 2000 && anchor == nullptr && !providerEnded; ++i) {
    anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Answer(anchor != nullptr ? "READY" : "NO ANCHOR");
  std::string line;
  while (anchor != nullptr && std::getline(std::cin, line) && line != "QUIT") {
    if (line.rfind("LOAD ", 0) == 0) {
      std::string name = line.substr(5);
      int alreadyDefined = 0;
      BSS1_GetLock(&anchor->GlobalApplCommandLock);
      ApplicationEntry* application =
          QAVP_ConstructApplDataModel(anchor, name.c_str(), -1, 0, nullptr, &alreadyDefined, 0);
      MetaFileRequestArea* area = anchor->MetaFileRequestArea;
      std::string status = area != nullptr ? std::to_string(area->Status) : "none";
      BSS1_ReleaseLock(&anchor->GlobalApplCommandLock);
      if (application != nullptr) QAVP_CheckAndStartFileServer(anchor, &QAVP_FileServer);
      Answer("LOADED " + std::to_string(application != nullptr ? 1 : 0) + " " + status);
    } else if (line == "AREA") {
      BSS1_GetLock(&anchor->GlobalApplCommandLock);
      bool published = anchor->MetaFileRequestArea != nullptr &&
                       anchor->MetaFileRequestArea->FetchRemoteMetaFile != nullptr;
      BSS1_ReleaseLock(&anchor->GlobalApplCommandLock);
      Answer(std::string("AREA ") + (published ? "1" : "0"));
    }
  }
  QAVP_ImmediateDPshutdown();
  provider.join();
  return 0;
}
