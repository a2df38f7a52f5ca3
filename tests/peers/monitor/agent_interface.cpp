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

// Filter plan operator codes of the threshold operators EQ NE GE LE LT GT.
constexpr uint32_t kPlanOperator[] = {4, 5, 9, 8, 6, 7};
constexpr uint16_t kFixedText = 452;
constexpr size_t kPlanHeader = 32, kPlanElement = 192, kPoolHeader = 16, kLiteralHeader = 16;

const ColumnLayout& TextColumn(const TableLayout& layout, const Threshold& t) {
  for (const ColumnLayout& c : layout.columns)
    if (c.column == t.column && c.kind == ColumnKind::kText && t.value.size() <= c.length) return c;
  PFM1__Raise(kInvalidBound);  // no text column of that name that holds the value
}

// The thresholds as a plan of one element per threshold, joined by AND through the
// jumps (a false element jumps past the last one), each comparing its column with a
// fixed-text literal of the pool; laid out in the writer's representation.
void PlanAndPool(uint32_t drep, const StartRequest& r, std::vector<uint8_t>* plan,
                 std::vector<uint8_t>* pool) {
  const size_t n = r.thresholds.size();
  Writer p(drep);
  p.Text("PLAN");
  p.I16(131);                                                   // version
  p.I16(static_cast<int16_t>(kPlanHeader + n * kPlanElement));  // plan length
  p.U32(r.layout->size);                                        // record length
  p.I16(static_cast<int16_t>(kPlanElement));                    // element length
  p.I16(static_cast<int16_t>(n));                               // element count
  const std::string table = r.table.substr(0, 10);
  p.Text(table + std::string(10 - table.size(), ' '));  // table name
  p.U16(0);                                             // table options
  p.Zeros(4);
  Writer l(drep);
  l.Text("LITP");
  size_t poolLength = kPoolHeader;
  for (const Threshold& t : r.thresholds)
    poolLength += kLiteralHeader + ((t.value.size() + 3) & ~size_t{3});
  l.I16(141);                               // version
  l.I16(static_cast<int16_t>(poolLength));  // pool length
  l.I16(static_cast<int16_t>(n));           // entry count
  l.Zeros(2);
  l.U32(0);  // language: the default
  for (size_t i = 0; i < n; ++i) {
    const Threshold& t = r.thresholds[i];
    if (t.op < 1 || t.op > 6 || t.raw) PFM1__Raise(kInvalidBound);
    const ColumnLayout& column = TextColumn(*r.layout, t);
    const int16_t id = static_cast<int16_t>(i + 1);
    const int16_t length = static_cast<int16_t>(t.value.size());
    p.Text("ELEM");
    p.U32(kPlanOperator[t.op - 1]);
    p.U32(i + 1 < n ? 3 : 0);  // logical code: AND, none after the last
    p.I32(0);                  // last compare
    p.U32(column.offset);
    p.U32(0);  // second column offset
    p.I32(0);
    p.I32(0);  // result slots
    p.U32(0);  // substring start
    p.I16(0);
    p.I16(0);  // routine slot
    p.U16(static_cast<uint16_t>(id));
    p.U16(static_cast<uint16_t>(id + 1));  // id on true
    p.U16(static_cast<uint16_t>(n + 1));   // id on false: the end
    p.I16(0);
    p.I16(static_cast<int16_t>(column.length));
    p.I16(static_cast<int16_t>(kFixedText));
    p.I16(1);                            // jump on true: the next element
    p.I16(static_cast<int16_t>(n - i));  // jump on false: past the last
    p.I16(0);                            // result target
    p.I16(0);                            // parameter index
    p.I16(0);                            // first scale
    p.I16(0);                            // second length
    p.U16(0);
    p.U16(0);       // flag words
    p.I16(0);       // compare length
    p.I16(length);  // value length
    p.I16(0);       // first literal id
    p.I16(id);      // second literal id: the value
    p.U16(0);       // alternate operator
    p.I16(0);       // second data type
    p.U32(0);       // function: none
    p.Chars(t.column, 11);
    p.Zeros(1);
    p.Zeros(16);  // set when compiled
    p.Zeros(80);
    const size_t padded = (t.value.size() + 3) & ~size_t{3};
    l.I16(id);
    l.I16(static_cast<int16_t>(kLiteralHeader + padded));  // entry length
    l.I16(length);                                         // area length
    l.I16(static_cast<int16_t>(kFixedText));
    l.I16(length);  // data length
    l.Zeros(2);
    l.I16(0);  // plain value
    l.I16(0);  // alternate length
    l.Text(t.value);
    l.Zeros(padded - t.value.size());
  }
  *plan = p.bytes();
  *pool = l.bytes();
}

bool NeedsPlan(const StartRequest& r) {
  for (const Threshold& t : r.thresholds)
    if (t.value.size() >= 64) return r.layout != nullptr;
  return false;
}

void WriteThresholds(Writer& out, const StartRequest& r) {
  if (NeedsPlan(r)) {
    std::vector<uint8_t> plan, pool;
    PlanAndPool(out.drep(), r, &plan, &pool);
    const size_t total = plan.size() + pool.size();
    if (total > 0xFFFF) PFM1__Raise(kInvalidBound);
    out.U16(static_cast<uint16_t>(total));        // maximum
    out.U16(2);                                   // a filter plan
    out.U16(static_cast<uint16_t>(plan.size()));  // planLen
    out.U16(static_cast<uint16_t>(pool.size()));  // litLen
    out.U16(static_cast<uint16_t>(total - 1));    // lastByte
    out.U16(static_cast<uint16_t>(total));
    out.Bytes(plan.data(), plan.size());
    out.Bytes(pool.data(), pool.size());
    return;
  }
  std::vector<uint8_t> bytes = PredicateBytes(out.drep(), r.thresholds);
  if (bytes.size() > 0xFFFF) PFM1__Raise(kInvalidBound);
  uint16_t count = static_cast<uint16_t>(bytes.size());
  out.U16(count);                                         // maximum
  out.U16(1);                                             // a predicate array
  out.U16(static_cast<uint16_t>(r.thresholds.size()));    // planLen: entries
  out.U16(0);                                             // litLen
  out.U16(count ? static_cast<uint16_t>(count - 1) : 0);  // lastByte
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
