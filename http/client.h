// The client side: client records, interpreted URIs and activities.
#pragma once

#include <cstdint>
#include <string>

#include "message.h"

struct QWB0_client_s {
  QWB0_client_s* self;
  uint32_t version;
  uint32_t options;
  uint8_t proxy[128];
  uint32_t proxy_length;  // 0: no proxy
  uint32_t timeout;
  char agent[128];
};

struct QWB0_activity_s {
  qwb::Message* word;  // the handle word: the message's address
  qwb::Message message;
  qwb::Link link;
  uint32_t result_status;
  bool head;  // a HEAD request: no entity in the response
  // Monotonic milliseconds by which the request has to be sent and its whole response
  // read, so that a peer that trickles its answer cannot hold the caller for longer.
  int64_t deadline;
};

namespace qwb {

inline constexpr uint32_t kNoVersion = 0xFFFFFFFF;  // the default client's version

struct UriRecord {
  uint32_t scheme;
  uint32_t version;
  uint32_t port;
  uint32_t options;
  uint8_t proxy[128];
  uint32_t proxy_length;
  uint32_t timeout;
  char agent[128];
  std::string path;
  std::string host;
  uint8_t address[128];
  uint32_t address_length;
  uint16_t protseq;
};

// Makes a client; version kNoVersion takes the default client's version.
QWB1_stc_t NewClientRecord(QWB1_client_t* client, uint32_t version, const char* proxy,
                           uint32_t proxy_length);
// The process's default client.
QWB1_client_t DefaultClient();
// Interprets an absolute URI with the client's defaults. resolve false leaves the address
// empty. protseq 0 takes the scheme's.
QWB1_stc_t InterpretURI(UriRecord* record, std::string_view text, uint32_t options,
                        QWB1_client_t client, uint16_t protseq, bool resolve);
QWB1_stc_t NewActivity(QWB1_activity_t* activity, const UriRecord& uri, uint32_t method,
                       uint32_t count, const QWB1_header_t* headers);

}  // namespace qwb
