// What socket partners send, cut at every position: the wake-up and in-band tests, the
// association records of UDP and TCP partners, the newline record assembly of a TCP
// session fed in two reads, "//SETSOURCENAME=" records and the socket input step of a
// source in Input. Input: the bytes of a datagram or a TCP stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"

namespace {

// A socket source of a compiled table with two attributes, as a partner's rows meet it.
struct Partner {
  DP_Anchor* anchor = nullptr;
  SourceEntry* source = nullptr;
  Partner() {
    // Without a runtime the model frees I/O entries through this slot only.
    static const bool registered = [] {
      QAVP_RuntimeServices table{};
      table.ReleaseIOResources = [](DP_Anchor* a, IOEntry* io) { xdpudp::FreeIOEntry(a, io); };
      QAVP_RegisterRuntimeServices(&table);
      return true;
    }();
    (void)registered;
    anchor = xdpudp::CreateAnchor(QAVP_DP_SOCK, 1);
    // A stopping provider sends no row to a collector: the step runs to its end at once.
    anchor->ShutdownInProgress = 1;
    const char* text =
        "&FUZZSOCK.mdl\n//APPL FUZZSOCK\n//NAME ROWS E 300\n//SOURCE SOCK 127.0.0.1\n"
        "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n";
    int reason = 0;
    int defined = 0;
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor, text, -1, 0, &reason, &defined, 1);
    if (application != nullptr && application->pTE != nullptr) source = application->pTE->pSE;
  }
  ~Partner() {
    while (anchor->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor, anchor->pFirstAE, 1);
    xdpudp::DestroyAnchor(anchor);
  }
};

// The request step on a writable copy of the bytes, as the server hands them on.
void Step(Partner& partner, const char* data, int length, int state) {
  if (partner.source == nullptr || partner.source->pIOEntry == nullptr) return;
  std::vector<char> copy(data, data + length);
  copy.push_back('\0');
  QAVP_UpdateSourceEntryState(partner.source, state);
  xdpudp::ProcessSockRequestByState(partner.anchor, nullptr, partner.source->pIOEntry, length,
                                    copy.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  qfuzz::SilenceTrace();
  if (size > 3 * xdpudp::kMaxSocketRecord) return 0;
  const char* data = reinterpret_cast<const char*>(bytes);
  int length = static_cast<int>(size);
  xdpudp::IsWakeUpText(data, length);
  xdpudp::IsInBandRecord(data, length, true);
  xdpudp::UdpAssociationName(data, length);
  if (length >= 2 && data[0] == '/' && data[1] == '/') {
    xdpudp::TcpAssociation record = xdpudp::SplitTcpAssociation(data, length);
    if (record.dataOffset + record.dataLength > length || record.dataLength < 0) __builtin_trap();
  }
  Partner partner;
  Step(partner, data, length < xdpudp::kMaxSocketRecord ? length : xdpudp::kMaxSocketRecord,
       QAVP_Input);
  if (partner.source != nullptr) partner.source->SockSetSource = 1;
  Step(partner, data, length < xdpudp::kMaxSocketRecord ? length : xdpudp::kMaxSocketRecord,
       QAVP_Ready);
  // The stream in two reads, cut at every position.
  for (int cut = 0; cut <= length && partner.source != nullptr; ++cut) {
    IOEntry* io = partner.source->pIOEntry;
    if (io == nullptr) break;
    xdpudp::ClearPartialRecord(io);
    io->UsingNewlineTerminator = 0;
    int pieces[2][2] = {{0, cut}, {cut, length - cut}};
    for (auto& piece : pieces) {
      int readLength = piece[1] < xdpudp::kMaxSocketRecord ? piece[1] : xdpudp::kMaxSocketRecord;
      xdpudp::AssembledRead read = xdpudp::AssembleNewlineRecords(io, data + piece[0], readLength);
      if (read.offset < 0 || read.length < 0 || read.offset + read.length > readLength ||
          read.first.size() > static_cast<size_t>(xdpudp::kMaxSocketRecord) ||
          io->ReceivedCount > xdpudp::kMaxSocketRecord)
        __builtin_trap();
      if (read.hasFirst)
        Step(partner, read.first.data(), static_cast<int>(read.first.size()), QAVP_Input);
      if (read.length > 0 && cut % 16 == 0)
        Step(partner, data + piece[0] + read.offset, read.length, QAVP_Input);
    }
  }
  return 0;
}
