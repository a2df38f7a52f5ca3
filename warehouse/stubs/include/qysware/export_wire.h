// The bodies of the export interface the proxy serves and of the status callback it
// calls on the client: the requests read in the sender's representation, the replies
// written in ours. Every count is checked against its maximum and the bytes received
// before anything is taken; a bad body is raised as a fault (run inside PFM1_Run).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Create operations by their property-list level.
// The activity a call came on, as its packet header holds it (the sender's bytes): one
// sender's calls of one export share it.
using QYSActivity = std::array<uint8_t, 16>;
inline constexpr size_t kQYSActivityOffset = 40;

enum class QYSCreateLevel { V100, V101, V610 };

struct QYSCreateHeader {
  uint32_t clientHandle = 0;
  uint16_t type = 0;
  uint16_t format = 0;
  uint32_t options = 0;
  uint32_t flags = 0;
  uint16_t rsrv1 = 0;
  uint16_t rsrv2 = 0;
  uint16_t numColumns = 0;
  uint16_t rowSize = 0;
};

// One column of the rows; the names hold only their meaningful characters.
struct QYSProperty {
  uint16_t dsDType = 0;
  uint16_t datalen = 0;
  uint16_t scale = 0;
  uint16_t prec = 0;
  std::string property;
  std::string column;  // V610 only
};

struct QYSCreateRequest {
  QYSCreateLevel level = QYSCreateLevel::V610;
  QYSCreateHeader header;
  std::string originnode, ipNotifySock, reservedText, applName, objectName, tableName;
  std::string route[8];
  std::vector<QYSProperty> properties;
  std::string trailerText;
  QYSActivity activity{};
};

// A send buffer as transmitted: the twelve words and the row bytes.
struct QYSSendBuffXmit {
  uint32_t reserved[5] = {};
  uint32_t bufferFlags = 0;
  uint32_t reserved67[2] = {};
  uint32_t requestHandle = 0;
  uint32_t rowCount = 0;
  uint32_t lastIndex = 0;
  uint32_t maxIndex = 0;
  std::vector<uint8_t> rows;
  QYSActivity activity{};
};
inline constexpr uint32_t kQYSLastBuffer = 0x80000000u;

// What one request may carry: text of a string, columns of a list.
inline constexpr size_t kQYSMaxText = 4096;
inline constexpr size_t kQYSMaxColumns = 2048;

QYSCreateRequest QYSReadCreateRequest(QYSCreateLevel level, const uint8_t* body, size_t length,
                                      uint32_t drep);
QYSSendBuffXmit QYSReadSendData(const uint8_t* body, size_t length, uint32_t drep);
uint32_t QYSReadDestroyRequest(const uint8_t* body, size_t length, uint32_t drep);
std::string QYSReadServerInfoRequest(const uint8_t* body, size_t length, uint32_t drep);

// Replies in our representation; each returns the bytes written.
size_t QYSWriteCreateReply(uint8_t* out, size_t capacity, uint32_t requestHandle, uint32_t status,
                           uint32_t result);
size_t QYSWriteStatusReply(uint8_t* out, size_t capacity, uint32_t status, uint32_t result);
// Level 610, three zeros, the client's text unchanged.
size_t QYSWriteServerInfoReply(uint8_t* out, size_t capacity, const std::string& serverText,
                               uint32_t status, uint32_t result);
// The proxy's final status for the client's request; the message is absent.
size_t QYSWritePostStatus(uint8_t* out, size_t capacity, uint32_t clientHandle, uint32_t status);
// The client's answer to the post: its call status and the result.
void QYSReadPostStatusReply(const uint8_t* body, size_t length, uint32_t drep, uint32_t* callStatus,
                            uint32_t* result);
