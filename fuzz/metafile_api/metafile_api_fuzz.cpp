// What API partners send, cut at every position: the pieces of two UDP senders and of a
// TCP connection through the per-sender framing, each message through the version and
// call-code checks and the parameters of its call, and the request step of an API source
// in Input (the row loop, samples and action results). Input: the bytes of a stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api_framing.h"
#include "qfuzz/silent_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/api_protocol.h"
#include "xdpudp/api_provider.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"

namespace {

namespace api = xdpudp::api;

// An API source of a compiled table with two attributes.
struct Partner {
  DP_Anchor* anchor = nullptr;
  SourceEntry* source = nullptr;
  Partner() {
    static const bool registered = [] {
      QAVP_RuntimeServices table{};
      table.ReleaseIOResources = [](DP_Anchor* a, IOEntry* io) { xdpudp::FreeIOEntry(a, io); };
      QAVP_RegisterRuntimeServices(&table);
      return true;
    }();
    (void)registered;
    anchor = xdpudp::CreateAnchor(QAVP_DP_APIS, 1);
    anchor->ShutdownInProgress = 1;
    const char* text =
        "&FUZZAPI.mdl\n//APPL FUZZAPI\n//NAME ROWS E 300\n//SOURCE BASE\n"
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

void Parse(const std::string& message) {
  const char* data = message.data();
  int length = static_cast<int>(message.size());
  QAVP_ValidateAPIversion(data, length);
  int call = QAVP_ExtractAPIcallType(data, length);
  if (call < 0 || call > api::kClearPriorData) __builtin_trap();
  std::string_view parameters = api::Parameters(data, length);
  if (parameters.size() > message.size()) __builtin_trap();
  api::ParseBeginInput(parameters);
  api::Delimiters semicolon{"", ";"};
  api::Delimiters brackets{"<", ">"};
  api::ParseAcceptRequest(parameters, semicolon);
  api::ParseAcceptRequest(parameters, brackets);
  api::ParseAcceptRequest(parameters, {});
  if (api::ParseRequestResult(parameters, semicolon).text.size() > api::kMaxResultText)
    __builtin_trap();
  api::ReturnData rows = api::ParseReturnData(parameters);
  for (std::string_view segment : api::SplitRows(rows.rows)) api::TrimRowSegment(&segment);
  api::ParseSourceName(parameters);
}

// The request step on a writable copy, as the server hands a message on.
void Step(Partner& partner, const std::string& message) {
  if (partner.source == nullptr || partner.source->pIOEntry == nullptr) return;
  IOEntry* io = partner.source->pIOEntry;
  std::vector<char> copy(message.begin(), message.end());
  copy.push_back('\0');
  io->CurrentAPIcall =
      static_cast<int16_t>(QAVP_ExtractAPIcallType(copy.data(), static_cast<int>(message.size())));
  if (io->CurrentAPIcall == api::kEndInput) return;
  QAVP_UpdateSourceEntryState(partner.source, QAVP_Input);
  xdpudp::ProcessApiRequestByState(partner.anchor, nullptr, io, static_cast<int>(message.size()),
                                   copy.data());
}

void Check(const api::MessageFraming& framing, size_t cap) {
  if (framing.HeldBytes() > api::kMaxHeldBytes) __builtin_trap();
  (void)cap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  qfuzz::SilenceTrace();
  if (size > 3 * 4096) return 0;
  const char* data = reinterpret_cast<const char*>(bytes);
  Partner partner;
  auto now = api::FramingClock::now();
  std::vector<std::string> messages;
  for (size_t cut = 0; cut <= size; cut += 1 + size / 64) {
    api::MessageFraming framing;
    // Two UDP senders interleaved, and a connection, each fed the stream in two pieces.
    size_t pieces[2][2] = {{0, cut}, {cut, size - cut}};
    for (auto& piece : pieces) {
      for (const char* sender : {"u/a", "u/b", "t/1"}) {
        bool tcp = sender[0] == 't';
        size_t length = piece[1] < 4096 ? piece[1] : 4096;
        auto message = framing.Add(sender, data + piece[0], length, tcp, now);
        Check(framing, tcp ? api::kMaxTcpMessage : api::kMaxUdpMessage);
        if (message) {
          if (message->bytes.size() > (tcp ? api::kMaxTcpMessage : api::kMaxUdpMessage))
            __builtin_trap();
          messages.push_back(std::move(message->bytes));
        }
      }
    }
    for (auto& message : framing.TakeExpired(now + api::kPartialMessageWait))
      messages.push_back(std::move(message.bytes));
    if (framing.HeldMessages() != 0) __builtin_trap();
  }
  for (const std::string& message : messages) Parse(message);
  // The whole input as one message, and its lines as successive requests.
  Step(partner, std::string(data, size < 4095 ? size : 4095));
  size_t position = 0;
  for (int requests = 0; position < size && requests < 16; ++requests) {
    const void* lf = memchr(data + position, '\n', size - position);
    size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    Step(partner, std::string(data + position, end - position));
    position = end + 1;
  }
  return 0;
}
