/*
 * Brings the proxy's RPC server up once and takes it down again. The one-time initialiser opens an
 * endpoint for each usable address family, collects them in a shared socket list, registers the
 * export interface, and then starts the listening thread and, if configured, the broker
 * registration thread. Both tasks read the same list, which is why termination stops them but
 * leaves the list in place. Failures are traced or printed and end the setup early, while initRPC
 * still returns 0.
 */
#include "qysware/rpc_listener.h"

#include <cstdio>
#include <memory>
#include <new>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qrp/qrp.h"
#include "qys/settings.h"
#include "qysware/export_manager.h"
#include "qysware/export_stubs.h"

namespace {

constexpr uint32_t kMaxFamilies = 128;
constexpr const char* kRegistrationObject = "85f536a00000.02.0a.09.fe.31.00.00.00";
constexpr const char* kRegistrationType = "85f532330000.02.0a.09.fe.31.00.00.00";

int32_t g_rpcGate = 0;
// Made once by initRPCOnce; the list lives until the process ends, since the tasks and
// the self-monitoring tables read it.
JQRPCAddressList* g_socketList = nullptr;
std::unique_ptr<JQRPCListenTask> g_listenTask;
std::unique_ptr<JQRPCRegisterTask> g_registerTask;

// The reserved endpoint of the family, else one the runtime picks; 0 when either opened.
status__t OpenEndpoint(uint16_t family, uint8_t* address, uint32_t* length) {
  RAS1_DECLARE("QYS");
  // Every step below runs only while status is still 0, so the first failure skips the rest and
  // leads to the fallback. A failure of the fallback itself is what the caller gets.
  status__t status = 0;
  uint8_t netaddr[102] = {};
  uint32_t netLength = sizeof netaddr;
  socket__inq_my_netaddr(family, netaddr, &netLength, &status);
  *length = 104;
  // A socket address begins with its 16-bit family, which the runtime's setters read.
  address[0] = static_cast<uint8_t>(family & 0xFF);
  address[1] = static_cast<uint8_t>(family >> 8);
  if (status == 0) socket__set_netaddr(address, length, netaddr, netLength, &status);
  if (status == 0) socket__set_wk_port(address, length, 1, &status);
  uint32_t port = 0;
  if (status == 0) port = JQReservedPort(socket__inq_port(address, *length, &status));
  // A derived port of 0 names no endpoint and is turned into a failure. It comes from a well-known
  // port of 4096 (0x1000), whose top digit drops from 1 to 0.
  if (status == 0 && port == 0) status = static_cast<status__t>(-1);
  if (status == 0) {
    socket__set_port(address, length, port, &status);
    RAS1_TRACE(RAS1_STATE, "Selected reserved endpoint %lu: %u\n", static_cast<unsigned long>(port),
               family);
  }
  if (status == 0) rpc__use_family_wk(family, nullptr, address, length, &status);
  if (status != 0) {
    RAS1_TRACE(RAS1_STATE, "Reserved endpoint unavailable for family %u: 0x%08lX\n", family,
               static_cast<unsigned long>(status));
    // The failed attempt must not leak into the fallback: status is cleared and the length set
    // back to the full buffer size, since the calls above may have changed both.
    status = 0;
    *length = 104;
    rpc__use_family(family, address, length, &status);
  }
  return status;
}

void InitRPCOnce(void*) {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms(nullptr);
  if (TheGlobalParms == nullptr || !TheGlobalParms->isExportServer()) {
    RAS1_TRACE(RAS1_FLOW, "RPC Listen was not requested.");
    return;
  }
  RAS1_TRACE(RAS1_ALL, "RPC Listen has been requested.");
  uint16_t families[kMaxFamilies] = {};
  // Holds the capacity on the way in and the number of families found on the way out.
  uint32_t count = kMaxFamilies;
  status__t status = 0;
  socket__valid_families(&count, families, &status);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "socket__valid_families failed: %x, exiting request.\n", status);
    return;
  }
  RAS1_TRACE(RAS1_DETAIL, "socket__valid_families found %d families", static_cast<int>(count));
  g_socketList = JQRPCAddressList::CreateSocketList();
  if (g_socketList == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create socket list object, exiting function.\n");
    return;
  }
  for (uint32_t i = 0; i < count && i < kMaxFamilies; ++i) {
    uint8_t address[104] = {};
    uint32_t length = sizeof address;
    status = OpenEndpoint(families[i], address, &length);
    // A family that cannot be opened or added is traced and passed over, so a host lacking one
    // protocol still serves the others. Only an empty list ends the setup.
    if (status == 0 && g_socketList->AddSocket(address, length) == 0) continue;
    RAS1_TRACE(RAS1_STATE, "Listen endpoint unavailable for family %u: 0x%08lX\n", families[i],
               static_cast<unsigned long>(status));
  }
  if (g_socketList->count() == 0) {
    RAS1_TRACE(RAS1_ERROR, "RPC listen socket list is empty. No interfaces registered.\n");
    return;
  }
  status = QYSRegisterExportInterface(&QYSExportManager());
  if (status != 0) {
    std::printf("Unable to register rpc interface - 0X%.08X(%d).\n", status,
                static_cast<int>(status));
    std::fflush(stdout);
    return;
  }
  std::printf("rpc interface registration successful\n");
  std::fflush(stdout);
  // The nothrow form yields null when memory runs out, hence the test before each start.
  g_listenTask.reset(new (std::nothrow) JQRPCListenTask(nullptr, g_socketList));
  if (g_listenTask) g_listenTask->startThread();
  // The brokers are told of the endpoints last, after the interface is registered and the listen
  // task has been started, so that clients are not sent to a server that is not yet set up.
  if (TheGlobalParms->isRegWithGLB()) {
    g_registerTask.reset(new (std::nothrow) JQRPCRegisterTask(
        kRegistrationObject, kRegistrationType, QYSExportInterfaceSpec().id, g_socketList));
    if (g_registerTask) g_registerTask->startThread();
  }
}

}  // namespace

uint32_t JQReservedPort(uint32_t wellKnownPort) {
  // Lowers the top hexadecimal digit of the 16-bit port by one, wrapping from 0 to 15, and keeps
  // the lower 12 bits. Port 1918 (0x077E) becomes 63358 (0xF77E), and 0x1234 becomes 0x0234.
  uint32_t top = (((wellKnownPort >> 12) & 0xF) + 15) & 0xF;
  return (wellKnownPort & 0x0FFF) | (top << 12);
}

int initRPC() {
  BSS1_InitializeOnce(&g_rpcGate, &InitRPCOnce, nullptr, __FILE__, __LINE__);
  return 0;
}

int termRPC() {
  // The registration is stopped first, so that entries are withdrawn from the brokers while the
  // listener still answers.
  if (g_registerTask) {
    // A thread still in a broker call keeps its task: it ends on its own after the call.
    if (g_registerTask->stopRegisterTask() != 0)
      g_registerTask.release();
    else
      g_registerTask.reset();
  }
  if (g_listenTask) {
    g_listenTask->stopListenTask();
    g_listenTask.reset();
  }
  return 0;
}

// Null until the initialiser has created the list. A list that exists may still be empty, if no
// endpoint could be opened.
const JQRPCAddressList* CurrentRPCSocketList() { return g_socketList; }
JQRPCRegisterTask* CurrentRPCRegisterTask() { return g_registerTask.get(); }
