// The bodies of the export interface as the warehouse proxy sees them: requests read in
// the sender's representation, answers and status posts written in the representation
// the double is told to use. Written from the interface's wire layout, apart from the
// history client's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrp/qrp.h"
#include "wire.h"

namespace proxy {

using monitor::Reader;
using monitor::Writer;

// The export interface (six operations, well-known IP port 34543) and the callback
// interface of the history client (one operation).
extern const rpc__if_spec_t kExportInterface;
extern const rpc__if_spec_t kCallbackInterface;
extern const uuid__t kExportLookupId;

struct Column {
  uint16_t type = 0, length = 0, scale = 0, precision = 0;
  std::string property, column;
};

struct Create {
  uint32_t op = 0;
  uint32_t client_handle = 0;
  uint16_t type = 0, format = 0;
  uint32_t options = 0, flags = 0;
  uint16_t num_columns = 0, row_size = 0;
  std::vector<std::string> strings;  // 13, or 14 for operation 5
  std::vector<Column> columns;
  std::string trailing;
};

struct Data {
  uint32_t words[12] = {};  // flags in word 5, request handle in 8, rows in 9
  std::vector<uint8_t> bytes;
};

Create ReadCreate(uint32_t op, Reader& in);
Data ReadSendData(Reader& in);
uint32_t ReadDestroy(Reader& in);
std::string ReadServerInfoRequest(Reader& in);

void WriteCreateReply(Writer& out, uint32_t handle, uint32_t status);
void WriteStatusReply(Writer& out, uint32_t status, uint32_t result);
void WriteServerInfoReply(Writer& out, uint16_t level, const std::string& text);
// The callback's request: handle, kind 0, the status in the sixth value, a text.
void WritePostStatus(Writer& out, uint32_t client_handle, uint32_t status, const std::string& text);

}  // namespace proxy
