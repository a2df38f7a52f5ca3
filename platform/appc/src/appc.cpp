// The APPC entry points: the process's node, made at start-up and closed at clean-up.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "blocks.h"
#include "node.h"
#include "qfn/ras1.h"
#include "wappc/wappc.h"

namespace {

RAS1_EPB trace_unit = {"appc entry", __FILE__, "WAPPC", 0, 0};

// The node of the process: what the SNA stack's one process-wide attachment is.
struct Attachment {
  std::mutex lock;
  std::shared_ptr<wappc::Node> node;
  int wake_fd = -1;
};

Attachment& TheAttachment() {
  static auto* attachment = new Attachment;  // never freed: verbs may run until the end
  return *attachment;
}

std::shared_ptr<wappc::Node> CurrentNode() {
  Attachment& a = TheAttachment();
  std::lock_guard<std::mutex> hold(a.lock);
  return a.node;
}

}  // namespace

extern "C" int WinAPPCStartup(uint16_t version, WAPPCDATA* data) {
  if (data != nullptr) {
    data->wVersion = 0x0001;
    memset(data->szDescription, 0, sizeof data->szDescription);
    strncpy(data->szDescription, "Quendal APPC node over local sockets",
            sizeof data->szDescription - 1);
  }
  if ((version & 0xFF) < 1) return 0xF001;
  Attachment& a = TheAttachment();
  std::lock_guard<std::mutex> hold(a.lock);
  if (a.node) return 0;
  const std::string directory = wappc::SocketDirectory();
  if (!wappc::CheckSocketDirectory(directory)) return 0xF002;
  if (a.wake_fd >= 0) close(a.wake_fd);
  a.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (a.wake_fd < 0) return 0xF002;
  auto units = wappc::ReadLocalLus();
  if (units.empty()) RAS1_Printf(&trace_unit, __LINE__, "No local LU configured\n");
  a.node = std::make_shared<wappc::Node>(std::move(units), directory, a.wake_fd);
  return 0;
}

extern "C" int WinAPPCCleanup(void) {
  std::shared_ptr<wappc::Node> node;
  {
    Attachment& a = TheAttachment();
    std::lock_guard<std::mutex> hold(a.lock);
    node.swap(a.node);
  }
  if (node) node->Close();
  return 0;
}

extern "C" void APPC(void* verb) {
  auto* block = static_cast<uint8_t*>(verb);
  std::shared_ptr<wappc::Node> node = CurrentNode();
  if (!node) {
    wappc::SetReturn(block, AP_NOT_STARTED, 0);
    return;
  }
  node->Verb(block);
}
