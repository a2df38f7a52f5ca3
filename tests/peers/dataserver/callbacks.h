// The double's call-backs: the notifications a data server sends to the requester's
// notify socket (the requestor socket of the last path made), for the last request made,
// in the three versions of the notify-requestor interface. The bodies are written with the
// double's own codec in the representation it speaks for; version 130 carries the rows of
// the request's first rowset (its column list, then one row block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "body_codec.h"
#include "rowset_store.h"

namespace dsdouble {

// What a request creation sent of its event record.
struct EventRecord {
  uint32_t alias = 0;
  uint16_t generation = 0;
  std::string eyeCatcher;  // 4 characters
  uint32_t word = 0;
  std::string routine, parameter, field1, field2;  // 16 bytes each
  int32_t textLength = -1;
  std::string text;  // without its NUL
};

// The requestor socket a path creation sent ("" for none).
std::string RequestorSocket(const uint8_t* request, size_t length);
// The event record of a request creation; false when the body is too short for it.
bool CreateRequestEvent(const uint8_t* request, size_t length, EventRecord* event);

// How a test asks for a notification: "notify V STATUS [from ADDRESS] [rows N] [text N]
// [rowset N]": version 90, 121 or 130, the status it carries, the source address (127.0.0.1
// by default), a row-block count that says more blocks than it sends (130 only), a text
// count of its own (above the record's maximum of 33 for a bound test) and the rowset whose
// rows version 130 carries (by default the request's first; another plays a server whose
// rows do not fit the request).
struct NotifyOrder {
  uint32_t version = 0;
  uint32_t status = 0;
  std::string source = "127.0.0.1";
  int32_t claimedBlocks = -1;  // -1: the blocks sent
  int32_t textCount = -1;      // -1: the text's own
  uint32_t rowset = 0;         // 0: the request's first
};
bool ParseNotifyOrder(const std::string& line, NotifyOrder* order);

// The request body of a notification.
std::vector<uint8_t> NotifyBody(const NotifyOrder& order, const EventRecord& event, Sender sender,
                                const std::vector<StoredColumn>& columns,
                                const std::vector<StoredRow>& rows, RowLayout layout);

// Calls the notify interface of the version at the requestor socket from the order's
// source address; the line the double prints: "NOTIFIED v=V rc=N" or
// "NOTIFY FAILED v=V status=0x...".
std::string CallBack(const std::string& requestorSocket, const NotifyOrder& order,
                     const std::vector<uint8_t>& body, Sender sender);

// A forger's notifications: to the requestor socket, one for every alias 1 to aliases and
// alias number 1 to numbers with the eye-catcher "RPXR" (what another process of the host
// can guess of a request's identity) and no token, each with the status; version 130 with
// one row of forged rows. The line the double prints: "FORGED v=V calls=N faults=F".
std::string Forge(const std::string& requestorSocket, uint32_t version, uint32_t status,
                  uint32_t aliases, uint32_t numbers);

}  // namespace dsdouble
