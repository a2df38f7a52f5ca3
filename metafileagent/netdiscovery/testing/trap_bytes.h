// SNMPv1 and SNMPv2c trap datagrams for tests, written here from the message layout
// (RFC 1157, RFC 3416) rather than with the suite's encoders, so that a layout mistake
// cannot pass both sides.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace qavsnmp::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The shortest two's-complement form.
inline Bytes Int(int64_t value, uint8_t tag = 0x02) {
  Bytes content;
  for (int shift = 56; shift >= 0; shift -= 8)
    content.push_back(static_cast<uint8_t>(value >> shift));
  while (content.size() > 1 && ((content[0] == 0x00 && !(content[1] & 0x80)) ||
                                (content[0] == 0xFF && (content[1] & 0x80))))
    content.erase(content.begin());
  return Tlv(tag, content);
}

inline Bytes Raw(uint8_t tag, std::initializer_list<uint8_t> bytes) {
  return Tlv(tag, Bytes(bytes));
}

inline Bytes Text(const std::string& text, uint8_t tag = 0x04) {
  return Tlv(tag, Bytes(text.begin(), text.end()));
}

inline Bytes Oid(const std::string& dotted) {
  std::vector<uint32_t> arcs;
  for (size_t at = 0; at <= dotted.size();) {
    size_t end = dotted.find('.', at);
    if (end == std::string::npos) end = dotted.size();
    arcs.push_back(
        static_cast<uint32_t>(std::strtoul(dotted.substr(at, end - at).c_str(), nullptr, 10)));
    at = end + 1;
  }
  Bytes content{static_cast<uint8_t>(arcs[0] * 40 + arcs[1])};
  for (size_t i = 2; i < arcs.size(); ++i) {
    uint32_t v = arcs[i];
    Bytes sub{static_cast<uint8_t>(v & 0x7F)};
    for (v >>= 7; v != 0; v >>= 7) sub.insert(sub.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    content.insert(content.end(), sub.begin(), sub.end());
  }
  return Tlv(0x06, content);
}

inline Bytes Bind(const std::string& name, const Bytes& value) {
  return Tlv(0x30, Cat({Oid(name), value}));
}

inline Bytes V1Trap(const std::string& community, const std::string& enterprise,
                    std::initializer_list<uint8_t> agent, int generic, int specific, uint32_t ticks,
                    const Bytes& bindings) {
  return Tlv(0x30, Cat({Int(0), Text(community),
                        Tlv(0xA4, Cat({Oid(enterprise), Tlv(0x40, Bytes(agent)), Int(generic),
                                       Int(specific), Int(ticks, 0x43), Tlv(0x30, bindings)}))}));
}

inline Bytes V2Trap(const std::string& community, const Bytes& bindings, int32_t requestId = 77) {
  return Tlv(0x30, Cat({Int(1), Text(community),
                        Tlv(0xA7, Cat({Int(requestId), Int(0), Int(0), Tlv(0x30, bindings)}))}));
}

inline Bytes UpTime(uint32_t ticks = 12345) { return Bind("1.3.6.1.2.1.1.3.0", Int(ticks, 0x43)); }
inline Bytes TrapOid(const std::string& oid) { return Bind("1.3.6.1.6.3.1.1.4.1.0", Oid(oid)); }

}  // namespace qavsnmp::testing
