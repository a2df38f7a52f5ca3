// Passing a request on to another process (or host) through the server's proxy client and
// relaying the response.
#include <new>
#include <vector>

#include "client.h"
#include "server_block.h"
#include "status_table.h"

namespace qwb {
namespace {

// The headers of a store worth passing on: no hop-by-hop or framing headers, no system rows.
std::vector<QWB1_header_t> TransferHeaders(const QWB0_store_s* store, bool keep_entity, bool keep_host) {
  std::vector<QWB1_header_t> list;
  for (uint32_t i = 0; i < store->count; ++i) {
    const StoreEntry& entry = StoreEntries(store)[i];
    uint32_t code = entry.code;
    if (code == QWB1_HDR_CONNECTION || code == QWB1_HDR_DATE || code == QWB1_HDR_TRANSFERENCODING ||
        code == QWB1_HDR_USERAGENT || code == QWB1_HDR_SERVER)
      continue;
    if (!keep_entity && (code == QWB1_HDR_CONTENTLENGTH || code == QWB1_HDR_CONTENTTYPE)) continue;
    if (!keep_host && code == QWB1_HDR_HOST) continue;
    if (kHeaders[code].header_class == QWB1_HDRCLASS_SYSTEM) continue;
    std::string_view value = StoreValue(store, entry);
    list.push_back(QWB1_header_t{code, static_cast<uint32_t>(value.size()), value.data()});
  }
  return list;
}

}  // namespace

std::string ExtractHost(Request* request) {
  std::string_view host;
  if (!StoreGet(&request->message.store, QWB1_HDR_HOST, 0, &host)) return std::string();
  // Cut at the last ":" unless a ")" or "]" comes first from the end.
  for (size_t i = host.size(); i > 0; --i) {
    char c = host[i - 1];
    if (c == ')' || c == ']') break;
    if (c == ':') return std::string(host.substr(0, i - 1));
  }
  return std::string(host);
}

QWB1_stc_t ProxyRequest(Request* request, std::string_view url, bool through) {
  RAS1_DECLARE("QWB");
  ServerBlock* block = Server();
  QWB1_session_t* record = &request->record;
  // Reaching and waiting on the upstream holds no thread the requests queued behind need;
  // when too many proxied requests wait already, this one is refused as a shortage.
  OutsideWait wait(request->target ? request->target->server->area : nullptr);
  if (!wait.admitted()) return QWB_QUIET_CODE(QWB1_STC_RESOURCEUNAVAILABLE);
  std::vector<QWB1_header_t> out;
  try {
    out = TransferHeaders(&request->message.store, false, through);
  } catch (const std::bad_alloc&) {
    return QWB_CODE(QWB1_STC_NOMEMORY);
  }
  QWB1_activity_t activity = nullptr;
  QWB1_stc_t status = QWB1_NewActivity(block->proxy_client, &activity, url.data(), static_cast<uint32_t>(url.size()),
                                       record->method, static_cast<uint32_t>(out.size()), out.data());
  if (status != QWB1_STC_OK) return status == QWB1_STC_URIAUTHORITYNOTFOUND ? QWB1_STC_BADGATEWAY : status;
  uint8_t piece[1024];
  if (QWB1_OpenEntity(record, nullptr, nullptr) == QWB1_STC_OK) {
    status = QWB1_CreateEntity(activity, record->entity_media, record->entity_length);
    for (;;) {
      uint32_t length = sizeof piece;
      if (status != QWB1_STC_OK || QWB1_Get(record, piece, &length) != QWB1_STC_OK) break;
      status = QWB1_Put(activity, piece, length);
    }
  }
  QWB1_headers_t* response = nullptr;
  QWB1_stc_t result = QWB1_RequestActivity(activity, &response);
  if (response == nullptr) {
    QWB1_DeleteActivity(activity);
    // Nothing came back from upstream.
    return QWB1_STC_BADGATEWAY;
  }
  bool head = record->method == QWB1_METHOD_HEAD;
  std::vector<QWB1_header_t> back = TransferHeaders(response, head, false);
  Respond(request, result, static_cast<uint32_t>(back.size()), back.data());
  if (!head) {
    uint32_t media = 0, length = 0;
    if (QWB1_OpenEntity(activity, &media, &length) == QWB1_STC_OK) {
      status = QWB1_CreateEntity(record, media, length);
      for (;;) {
        uint32_t count = sizeof piece;
        if (status != QWB1_STC_OK || QWB1_Get(activity, piece, &count) != QWB1_STC_OK) break;
        status = QWB1_Put(record, piece, count);
      }
    }
  }
  QWB1_DeleteActivity(activity);
  return QWB1_STC_OK;
}

}  // namespace qwb
