// Fuzz entry of the two agent interfaces in both directions: request bodies
// through the agent interface's server stubs (into managers that answer like
// an agent), and reply bodies through the monitoring-server interface's client
// stubs (from a runtime stand-in whose every reply is the input).
//
// Input: a selector byte (bit 7: client side; bits 0-3 the operation; bit 4 a
// big-endian sender, bit 5 an EBCDIC one), a byte that picks the data offset,
// then the stub data.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/pfm1.h"
#include "qfuzz/silent_trace.h"
#include "qgn/rpx.h"

namespace {

// The stubs receive a pointer to this as their handle_t, and Sar casts it back. dataOffset is the
// gap between the start of a packet buffer and its stub data.
struct Handle {
  uint16_t dataOffset;
  uint16_t family = 2;
  uint32_t magic = 0;
};

// The reply that Sar plays back, set by the entry point before ClientSide runs. g_reply points
// into the fuzzer's input and is not owned.
const uint8_t* g_reply = nullptr;
size_t g_replyLength = 0;
uint32_t g_replyDrep = 1;
// Packets taken by Alloc and not yet given to Free. It has to be back at 0 after each input,
// whether or not the stub raised a fault.
int g_packets = 0;

uint8_t* Alloc(uint32_t length) {
  ++g_packets;
  return static_cast<uint8_t*>(calloc(1, length));
}
void Free(uint8_t* packet) {
  --g_packets;
  free(packet);
}

// Ignores the request and answers with the input bytes. The status is 0 each time, so the client
// stub goes on to decode whatever came.
void Sar(handle_t handle, uint32_t, const rpc__if_spec_t*, uint32_t, uint8_t*, uint32_t,
         uint8_t* reply_buffer, uint32_t reply_size, uint8_t** reply, uint32_t* reply_length,
         uint32_t* drep, uint8_t* must_free, status__t* status) {
  uint16_t offset = static_cast<Handle*>(handle)->dataOffset;
  uint8_t* buffer = reply_buffer;
  *must_free = 0;
  // With offset 80 and a reply_size of 128, a 40-byte reply ends at 120 and uses the caller's
  // buffer. A 100-byte one ends at 180, so a packet of that size is allocated and must_free tells
  // the stub to give it back.
  if (offset + g_replyLength > reply_size) {
    buffer = Alloc(static_cast<uint32_t>(offset + g_replyLength));
    *must_free = 1;
  }
  if (g_replyLength) memcpy(buffer + offset, g_reply, g_replyLength);
  *reply = buffer;
  *reply_length = static_cast<uint32_t>(g_replyLength);
  *drep = g_replyDrep;
  *status = 0;
}

const Novem_RPX_Runtime kRuntime = {Sar, Alloc, Free, nullptr};

// Managers that touch what they are given, as an agent's would.
void Launch(handle_t, uint32_t, ContextInfo* context, TargetTable* table, char* nodeList,
            SituationSpec* spec, int16_t lastIndex, char* instructions, Novem_RPX_Thresholds*,
            uint32_t* status) {
  // strlen reads each string up to its terminator, so one decoded without a terminator shows up
  // under a memory checker. The volatile sink keeps the compiler from dropping these reads.
  volatile size_t sink = strlen(nodeList) + strlen(spec->situationName) + strlen(instructions) +
                         sizeof table->applName + size_t(lastIndex);
  (void)sink;
  context->agentRequestId = 7;
  *status = 0;
}
void Halt(handle_t, ContextInfo*, uint32_t* status) { *status = 0; }
void LaunchEx(handle_t h, uint32_t word, ContextInfo* context, TargetTable* table, char* nodeList,
              SituationSpec* spec, int16_t lastIndex, char** instructions,
              Novem_RPX_Thresholds* thresholds, uint32_t* status) {
  Launch(h, word, context, table, nodeList, spec, lastIndex, *instructions, thresholds, status);
}
uint32_t ListCmp(handle_t, char* nodeName, int32_t lastIndex, StoredRequest* entries) {
  volatile size_t sink = strlen(nodeName);
  (void)sink;
  // lastIndex is inclusive: 127 stands for 128 entries and -1 for none. Writing to each entry
  // exposes an array shorter than the index claims.
  for (int32_t i = 0; i <= lastIndex; ++i) entries[i].state = 1;
  return 0;
}
const Novem_AgentManagerEpv kManagers = {Launch, Halt, LaunchEx, ListCmp};

// Faults the stubs may raise for bad stub data.
void check_fault(uint32_t status) {
  if (status != 0 && status != NOVEM_RPX_INVALID_BOUND && status != NOVEM_RPX_STRING_TOO_LONG &&
      status != 0x1C010002)
    abort();
}

// Runs one request through the server stub. The request buffer is exactly offset plus data long,
// so a read beyond the input leaves the heap block instead of landing in slack.
void ServerSide(uint32_t opnum, Handle* handle, uint32_t drep, const uint8_t* data, size_t size) {
  std::vector<uint8_t> request(handle->dataOffset + size);
  if (size) memcpy(request.data() + handle->dataOffset, data, size);
  alignas(8) uint8_t offered[1024];
  // These live outside the lambda so that the results can be examined after PFM1_Run returns.
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0;
  uint8_t mustFree = 0;
  status__t status = 0;
  uint32_t fault = PFM1_Run([&] {
    Novem_AgentServerStub(opnum, handle, request.data(), uint32_t(size), offered,
                          sizeof offered - handle->dataOffset, drep, &kManagers, &reply,
                          &replyLength, &mustFree, &status);
  });
  check_fault(fault);
  if (fault == 0) {
    // The end is known only for the offered buffer. With offset 96 a reply there may hold at most
    // 1024 - 96 = 928 bytes.
    uint8_t* end = (reply == offered ? offered + sizeof offered : nullptr);
    if (end && reply + handle->dataOffset + replyLength > end) abort();
    // Reached only without a fault. After a fault the stub must have released its own packets, or
    // the count at the end of the input is not 0.
    if (mustFree == 0xFF) Free(reply);
  }
}

// The arguments are fixed and well formed here; what varies is the operation, the offset and the
// reply that Sar returns.
void ClientSide(uint32_t opnum, Handle* handle) {
  const Novem_ServerClientEpv_t* epv = Novem_ServerClientEpv();
  ContextInfo context{1, 2};
  uint32_t status = 0;
  uint32_t fault = PFM1_Run([&] {
    // The selector gives 0 to 15, so 9 to 15 wrap round to operations 0 to 6.
    switch (opnum % 9) {
      case 0: epv->Register(handle, "node", "affinity", 1918, 1, 0); break;
      case 1: epv->Stopped(handle, &context, 0, &status); break;
      case 2: {
        uint8_t rows[8] = {};
        DataSample sample{1, 8, 1, 0, rows};
        epv->Sample(handle, &context, &sample, &status);
        break;
      }
      case 3: epv->RegisterSubnodes(handle, "node", 4, "list", "aff", "pc", "v1", "op"); break;
      case 4: {
        ListRecord record{};
        int16_t count = 0;
        static ListRecord results[64];
        // 63 is the last index of the 64 results, not their number; the 127 passed with the 128
        // entries below follows the same rule.
        epv->ListRecords(handle, &status, &record, 63, &count, results);
        break;
      }
      case 5: {
        uint32_t a = 0, b = 0, c = 0, d = 0, word = 0;
        int16_t workSize = 256, workLength = 0;
        uint8_t bytes[256];
        epv->Register_Ex(handle, "node", "aff", 1918, 1, 0, 0, &a, &b, &c, &d, &word, &workSize,
                         &workLength, bytes);
        break;
      }
      case 6:
      case 7: {
        static StoredRequest entries[128];
        if (opnum % 9 == 6) {
          epv->RequestList(handle, "node", 127, entries);
        } else {
          epv->RequestList_Ack(handle, "node", 127, entries);
        }
        break;
      }
      case 8: {
        uint32_t a = 0, b = 0, c = 0, d = 0, word = 0;
        Novem_RPX_RegEx_WorkA_t work{};
        epv->Register_Ex_v1(handle, "node", "aff", 1918, 1, 0, 0, &a, &b, &c, &d, &word, &work);
        Novem_RPX_RegEx_WorkA_t_free(&work);
        break;
      }
    }
  });
  check_fault(fault);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs on the first input only. The runtime has to be installed before any stub is called, as
  // the stubs get their packets and replies through it.
  static const bool once = [] {
    qfuzz::SilenceTrace();
    // The managers' operations log goes to a directory of this process.
    const char* tmp = getenv("TMPDIR");
    static const std::string logs =
        std::string(tmp ? tmp : "/tmp") + "/agent_rpx_fuzz." + std::to_string(getpid());
    mkdir(logs.c_str(), 0755);
    // The last argument 0 keeps a log path that the environment already sets.
    setenv("VEXO_LOG_PATH", logs.c_str(), 0);
    Novem_RPX_SetRuntime(&kRuntime);
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  // An odd second byte selects offset 80, an even one 96.
  Handle handle{static_cast<uint16_t>(data[1] & 1 ? 80 : 96)};
  data += 2;
  size -= 2;
  // The first bit is inverted: selector 0x00 gives 0x01, 0x10 gives 0x00 and 0x20 gives 0x11.
  const uint32_t drep = ((selector & 0x10) ? 0x00 : 0x01) | ((selector & 0x20) ? 0x10 : 0x00);
  // For example, 0x8A has bit 7 set and 10 in its low bits, so it goes to the client side, where
  // 10 % 9 = 1 calls Stopped.
  if (selector & 0x80) {
    g_reply = data;
    g_replyLength = size;
    g_replyDrep = drep;
    ClientSide(selector & 0x0F, &handle);
  } else {
    ServerSide(selector & 0x0F, &handle, drep, data, size);
  }
  if (g_packets != 0) abort();  // every packet a stub took is given back
  return 0;
}
