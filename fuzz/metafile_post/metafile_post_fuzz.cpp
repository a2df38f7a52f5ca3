// The post provider's readers of outside input. Input: a mode byte, then the bytes.
//   0  a post message through the EBCDIC test (and translation), its fields and the
//      built-in post attributes
//   1  the same into a post table of its own with 4- and 2-byte numbers, as a "QAVPOST"
//      metafile defines them
//   2  QAVP_POST_CATEGORY values through the category table's changes, then a post
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qfuzz/silent_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/codepage.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/post_messages.h"
#include "xdpudp/post_provider.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"

namespace {

// The link takes every row.
void Link(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
  // Marks the source active at once, with nothing queued and no wait, since this stands in for
  // QueueAndWaitDCHstatus.
  QAVP_UpdateSourceEntryState(source, QAVP_Active);
}

// No socket delivers these posts, so the sender's address is filled in as IPv4 loopback. The
// source must already have its pIOEntry.
void SetSender(SourceEntry* source) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  memcpy(&source->pIOEntry->sourceAddr, &v4, sizeof v4);
}

// Defined on the first call and reused for later inputs; a failed definition is remembered as null
// too, and Post then does nothing.
SourceEntry* BuiltInSource(DP_Anchor* anchor) {
  static SourceEntry* source = [&] {
    ApplicationEntry* application = QAVP_DefineDPpostApplication(anchor);
    SourceEntry* s = application != nullptr ? application->pTE->pSE : nullptr;
    if (s != nullptr) SetSender(s);
    return s;
  }();
  return source;
}

SourceEntry* NumericSource(DP_Anchor* anchor) {
  static SourceEntry* source = [&]() -> SourceEntry* {
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "POSTX", 1, "posts");
    TableEntry* table =
        application != nullptr
            ? QAVP_InitializeTableEntry(application, "Msgs", "S", "300", "posts", QAVP_DP_POST)
            : nullptr;
    SourceEntry* s = table != nullptr ? QAVP_InitializeSourceEntry(anchor, table, "BASE", "post",
                                                                   nullptr, nullptr)
                                      : nullptr;
    if (s == nullptr) return nullptr;
    // Fields end at "|" in this table. One byte is copied into two, so the terminator again
    // depends on zeroed storage.
    static char delimiter[] = "|";
    s->pAttrDelimiterEnd = static_cast<char*>(QAV0_GetStorage(2));
    memcpy(s->pAttrDelimiterEnd, delimiter, 1);
    s->AttrDelimiterEndSize = 1;
    // Each row is name, type and size text. For the C rows that text is a largest value, not a
    // width: 4294967295 needs an unsigned 32-bit number, 2147483647 fits a signed one, and 999
    // fits in two bytes.
    const char* definitions[][3] = {
        {"Post_Time", "T", "16"},      {"Post_Origin", "D", "32"},   {"Post_Ack_Stamp", "D", "26"},
        {"Post_Text", "U", "64"},      {"Post_Category", "D", "16"}, {"Wide", "C", "4294967295"},
        {"Signed", "C", "2147483647"}, {"Short", "C", "999"},        {"Rest", "D", "8"}};
    for (const auto& d : definitions) {
      // The type is passed as writable text, so each literal is copied first.
      std::string type = d[1];
      QAVP_InitializeAttrEntry(anchor, s, d[0], type.data(), d[2], 0, 0, "attribute", nullptr);
    }
    SetSender(s);
    return s;
  }();
  return source;
}

// The runtime services are registered before the anchor is created, once per process. Rows pass
// through the real attribute filters, but end at Link.
DP_Anchor* Anchor() {
  static DP_Anchor* anchor = [] {
    QAVP_RuntimeServices table{};
    table.QueueAndWaitDCHstatus = &Link;
    table.CheckAttributesPassFilters = &xdpudp::CheckAttributesPassFilters;
    QAVP_RegisterRuntimeServices(&table);
    return xdpudp::CreateAnchor(QAVP_DP_POST, 0);
  }();
  return anchor;
}

void Post(SourceEntry* source, const uint8_t* data, size_t size) {
  if (source == nullptr) return;
  // Works on a copy because the translation below rewrites the message in place, and the fuzzer's
  // input must stay unchanged. Anything past kMaxPostMessage is cut off.
  std::string message(reinterpret_cast<const char*>(data),
                      size < kMaxPostMessage ? size : kMaxPostMessage);
  int length = static_cast<int>(message.size());
  // Translation happens only when the test asks for it, and the length stays the same for the load
  // that follows.
  if (QAVP_CheckDataConversion(message.data(), length))
    QAV0_ConvertDataToLocal(message.data(), length);
  QAVP_LoadPostAttributeData(Anchor(), source, message.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1) return 0;
  DP_Anchor* anchor = Anchor();
  switch (data[0] % 3) {
    case 0:
      Post(BuiltInSource(anchor), data + 1, size - 1);
      break;
    case 1:
      Post(NumericSource(anchor), data + 1, size - 1);
      break;
    default: {
      // The category table outlives a run, so it is reset first; otherwise changes from an earlier
      // input would make a finding depend on the order of inputs.
      xdpudp::ResetPostCategories();
      std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
      xdpudp::ApplyPostCategoryChanges(value);
      // The results are dropped: the lookups only have to get through whatever table the changes
      // left behind.
      for (char c = 'A'; c <= 'Z'; ++c) xdpudp::FindPostCategory(c);
      const uint8_t post[] = "text;Q";
      // The size leaves out the literal's terminator, so 6 of the 7 bytes are posted.
      Post(BuiltInSource(anchor), post, sizeof post - 1);
      break;
    }
  }
  return 0;
}
