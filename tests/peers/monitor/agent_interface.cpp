#include "agent_interface.h"

#include "qfn/pfm1.h"
#include "server_interface.h"

namespace monitor {

const rpc__if_spec_t kAgentInterface = {
    131, {}, 4, 0, {0x6F21B9A2, 0xEB62, 0, 0x02, {0xC6, 0xD2, 0x23, 0x0C, 0, 0, 0}}};

namespace {

// Fields 1 to 6, shared by operations 0 and 2; ends after the instruction
// last index.
void WriteStartHead(Writer& out, const StartRequest& r) {
  out.U32(r.word);
  out.U32(r.context.proxy_id);
  out.U32(r.context.agent_id);
  out.Chars(r.application, 12);
  out.Chars(r.table, 12);
  out.CountedString(r.nodes, 127);
  out.Align(4);
  out.I32(r.sample_type);
  out.U32(r.interval_ms);
  out.CountedString(r.situation, 35);
  size_t length = r.instructions ? r.instructions->size() : 0;
  if (length >= 0x7FFF) PFM1__Raise(kStringTooLong);
  out.I16(r.instructions ? static_cast<int16_t>(length) : int16_t{-1});
}

// Text of transmitted instructions: N"..." literals are UTF-8 and go as they
// are (a doubled quote inside stays part of the literal); the rest in the
// writer's character set.
void InstructionText(Writer& out, const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t mark = text.find("N\"", pos);
    if (mark == std::string::npos) mark = text.size();
    out.Text(std::string_view(text).substr(pos, mark - pos));
    if (mark == text.size()) break;
    size_t close = mark + 2;
    while (close < text.size()) {
      if (text[close] == '"' && close + 1 < text.size() && text[close + 1] == '"') {
        close += 2;
      } else if (text[close] == '"') {
        break;
      } else {
        ++close;
      }
    }
    size_t end = close < text.size() ? close + 1 : text.size();
    out.Bytes(reinterpret_cast<const uint8_t*>(text.data()) + mark, end - mark);
    pos = end;
  }
}

// The predicate entries in the writer's representation; the agent receives
// them as raw bytes and converts them itself.
std::vector<uint8_t> PredicateBytes(uint32_t drep, const std::vector<Threshold>& thresholds) {
  Writer entries(drep);
  for (const Threshold& t : thresholds) {
    if (t.op < 1 || t.op > 6) PFM1__Raise(kInvalidBound);
    entries.U16(static_cast<uint16_t>(t.raw ? t.op | kRawValue : t.op));
    entries.Chars(t.column, 12);
    if (t.raw) {
      if (t.value.size() >= 64) PFM1__Raise(kStringTooLong);
      entries.Bytes(reinterpret_cast<const uint8_t*>(t.value.data()), t.value.size());
      entries.Zeros(64 - t.value.size());
    } else {
      entries.Chars(t.value, 64);
    }
  }
  return entries.bytes();
}

void WriteThresholds(Writer& out, const StartRequest& r) {
  std::vector<uint8_t> bytes = PredicateBytes(out.drep(), r.thresholds);
  if (bytes.size() > 0xFFFF) PFM1__Raise(kInvalidBound);
  uint16_t count = static_cast<uint16_t>(bytes.size());
  out.U16(count);                                          // maximum
  out.U16(1);                                              // a predicate array
  out.U16(static_cast<uint16_t>(r.thresholds.size()));     // planLen: entries
  out.U16(0);                                              // litLen
  out.U16(count ? static_cast<uint16_t>(count - 1) : 0);   // lastByte
  out.U16(count);
  out.Bytes(bytes.data(), bytes.size());
}

}  // namespace

void EncodeLaunchProbe(Writer& out, const StartRequest& r) {
  WriteStartHead(out, r);
  uint16_t count = r.instructions ? static_cast<uint16_t>(r.instructions->size() + 1) : 0;
  out.U16(count);
  out.U16(count);
  if (r.instructions) {
    out.Text(*r.instructions);
    out.Zeros(1);
  }
  WriteThresholds(out, r);
}

void EncodeLaunchProbeEx(Writer& out, const StartRequest& r) {
  WriteStartHead(out, r);
  uint16_t length = r.instructions ? static_cast<uint16_t>(r.instructions->size()) : 0;
  uint16_t count = r.instructions ? static_cast<uint16_t>(length + 1) : 0;
  out.U16(count);   // maximum
  out.U16(length);  // lastByte: the text's length
  out.U16(count);
  if (r.instructions) {
    InstructionText(out, *r.instructions);
    out.Zeros(1);
  }
  WriteThresholds(out, r);
}

void EncodeHaltProbe(Writer& out, const ContextInfo& c) {
  out.U32(c.proxy_id);
  out.U32(c.agent_id);
}

void EncodeRequestListCmp(Writer& out, const std::string& node,
                          const std::vector<StoredRequest>& entries) {
  if (entries.size() > 0xFFFF) PFM1__Raise(kInvalidBound);
  out.CountedString(node, 35);
  out.I32(static_cast<int32_t>(entries.size()) - 1);
  out.U16(static_cast<uint16_t>(entries.size()));
  out.U16(static_cast<uint16_t>(entries.size()));
  for (const StoredRequest& e : entries) EncodeStoredRequest(out, e);
}

StartReply DecodeStartReply(Reader& in) {
  StartReply r;
  r.context.proxy_id = in.U32();
  r.context.agent_id = in.U32();
  r.status = in.U32();
  return r;
}

uint32_t DecodeStatusReply(Reader& in) { return in.U32(); }

CompareReply DecodeRequestListCmpReply(Reader& in, size_t sent) {
  uint16_t maximum = in.U16();
  uint16_t count = in.Count(maximum);
  if (count > sent) PFM1__Raise(kInvalidBound);
  CompareReply r;
  for (uint16_t i = 0; i < count; ++i) r.entries.push_back(DecodeStoredRequest(in));
  r.status = in.U32();
  return r;
}

}  // namespace monitor
