// Helpers of the engine's tests: hex text and the authoritative engine they run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_print.h"

namespace snmp_test {

inline std::vector<uint8_t> Unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string Hex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// What a printer or dump writes on the engine's print output.
template <typename Print>
std::string Printed(Print print) {
  FILE* out = std::tmpfile();
  if (!out) return "<no temporary file>";
  gnxhost::snmp_print_set_output(out);
  print();
  gnxhost::snmp_print_set_output(nullptr);
  std::string text;
  std::rewind(out);
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  std::fclose(out);
  return text;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The engine as an authoritative agent with the given engine id (at most 32 octets);
// the result of snmp_engine_configure.
inline int32_t ConfigureAgentEngine(const uint8_t* engine_id, size_t length, uint32_t boots = 1) {
  gnxhost::snmpEngineConfig config{};
  config.flags = gnxhost::SNMP_ROLE_AUTHORITATIVE;
  config.engine_id_length = static_cast<uint8_t>(length);
  std::memcpy(config.engine_id, engine_id, length);
  config.max_message_size = 8192;
  config.boots = boots;
  return gnxhost::snmp_engine_configure(&config);
}

}  // namespace snmp_test
