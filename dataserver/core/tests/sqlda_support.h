// Requests and packed descriptions for the descriptor-area tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "qlbcore/request.h"

namespace sqldatest {

struct Variable {
  uint16_t type;
  uint16_t length;
  uint32_t offset = 0;
  std::string name = "";
};

// Packed 40-byte descriptions in this machine's byte order, as the data manager gives them.
inline std::vector<unsigned char> Describe(const std::vector<Variable>& variables) {
  std::vector<unsigned char> packed(variables.size() * SQL1_PACKED_ENTRY_SIZE, 0);
  for (size_t i = 0; i < variables.size(); ++i) {
    unsigned char* entry = packed.data() + i * SQL1_PACKED_ENTRY_SIZE;
    qfn::StoreNative<uint16_t>(entry, variables[i].type);
    qfn::StoreNative<uint16_t>(entry + 2, variables[i].length);
    qfn::StoreNative<uint32_t>(entry + 4, variables[i].offset);
    qfn::StoreNative<uint16_t>(entry + 8, static_cast<uint16_t>(variables[i].name.size()));
    // A stated length above the field's 30 bytes is kept, as a faulty server may send it.
    std::memcpy(entry + 10, variables[i].name.data(),
                std::min<size_t>(variables[i].name.size(), SQL1_SQLDA_NAME_SIZE));
  }
  return packed;
}

// A request whose areas are freed with it.
struct RequestDeleter {
  void operator()(SQL1_Request* request) const {
    sql1dda(request);
    delete request;
  }
};
using RequestPtr = std::unique_ptr<SQL1_Request, RequestDeleter>;

inline RequestPtr MakeRequest(uint32_t nlsFlags, int32_t codePage, uint32_t statements = 1) {
  RequestPtr request(new SQL1_Request{});
  std::memcpy(request->header.eyeCatcher, "VREQ", 4);
  request->header.statusArea = request->statusArea;
  request->nlsFlags = nlsFlags;
  request->codePage = codePage;
  request->statements = statements;
  request->statementCount = statements;
  return request;
}

// Builds the request's areas: input variables, and per statement its output variables.
inline int32_t Build(SQL1_Request* request, const std::vector<Variable>& input,
                     std::vector<uint32_t> outputCounts = {0},
                     const std::vector<Variable>& output = {}) {
  // sql1cda copies what it needs: the descriptions need not outlive the call.
  std::vector<unsigned char> in = Describe(input);
  std::vector<unsigned char> out = Describe(output);
  std::vector<uint32_t> counts = std::move(outputCounts);
  SQL1_VariableSet set{};
  set.inputCount = static_cast<uint32_t>(input.size());
  set.outputCounts = counts.data();
  set.inputDescriptions = in.data();
  set.outputDescriptions = out.data();
  return sql1cda(request, &set);
}

struct PackedArea {
  std::unique_ptr<unsigned char, decltype(&std::free)> bytes{nullptr, &std::free};
  uint32_t size = 0;
  int32_t status = 0;
};

inline PackedArea Pack(SQL1_Request* request) {
  PackedArea packed;
  unsigned char* area = nullptr;
  packed.status = NormalizeSQLDA(request->input->area, &area, &packed.size, request);
  packed.bytes.reset(area);
  return packed;
}

}  // namespace sqldatest
