// Node names in path texts: symbolic parts replaced by this node's names.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qbsmem/qbsdc.h"
#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sql1.h"

namespace {

constexpr std::string_view kNoNetworkId = "ENTERPRISE";

int32_t tooSmall(RAS1_EPB* trace, size_t needed, uint32_t left) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "Node name buffer too small; needed = %d, buffer size left = %d",
                static_cast<int>(needed), static_cast<int>(left));
  return SQL1_NO_STORAGE;
}

}  // namespace

extern "C" {

int32_t qlbdsrnn(const char* nodeText, uint32_t nodeLength, char* output, uint32_t capacity,
                 uint32_t* outputLength) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (nodeText == nullptr || output == nullptr || outputLength == nullptr)
    return flow.Exit(__LINE__, SQL1_BAD_ARGUMENT);
  // The text is worked on in a fixed buffer; a longer one cannot be resolved.
  if (nodeLength > QLBDS_MAX_NODE_TEXT)
    return flow.Exit(__LINE__, tooSmall(&trace, nodeLength, QLBDS_MAX_NODE_TEXT));
  const std::string_view text(nodeText, strnlen(nodeText, nodeLength));

  char* position = output;
  uint32_t left = capacity;
  int32_t status = SQL1_OK;
  size_t at = 0;
  while (at < text.size() && status == SQL1_OK) {
    const size_t dot = text.find('.', at);
    const std::string_view part = text.substr(at, dot == std::string_view::npos ? dot : dot - at);
    if (part.empty()) break;  // two dots in a row: what was produced stands
    std::string_view value = part;
    if (part == "*HOST") {
      uint32_t length = 0;
      status = QBSDC_GetHostName(position, left, &length);
      if (status != 0) break;
      position += length;
      left -= length;
      value = {};
    } else if (part == "*NETID") {
      const char* netId = std::getenv("NETID");
      value = netId != nullptr ? std::string_view(netId) : kNoNetworkId;
    }
    if (!value.empty()) {
      if (value.size() >= left) {
        status = tooSmall(&trace, value.size(), left);
        break;
      }
      std::memcpy(position, value.data(), value.size());
      position += value.size();
      left -= static_cast<uint32_t>(value.size());
    }
    at += part.size();
    // Every part left at least one byte free, so the dot always fits.
    if (at < text.size() && text[at] == '.') {
      *position++ = '.';
      --left;
      ++at;
    }
  }
  if (status == SQL1_OK) {
    *outputLength = static_cast<uint32_t>(position - output);
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL) {
      RAS1_Printf(&trace, __LINE__, "Node Name = %.*s", static_cast<int>(*outputLength), output);
      RAS1_Printf(&trace, __LINE__, "Node Name length = %d", static_cast<int>(*outputLength));
    }
  }
  return flow.Exit(__LINE__, status);
}

int32_t qlbdsdid(char* output, uint32_t capacity, uint32_t* outputLength) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (output == nullptr || capacity == 0) return flow.Exit(__LINE__, SQL1_BAD_ARGUMENT);
  output[0] = '\0';
  return flow.Exit(__LINE__, QBSDC_GetHostName(output, capacity, outputLength));
}

}  // extern "C"
