#include "qsoap/qwb_request.h"

#include <cstdlib>
#include <cstring>

#include "qfn/ras1.h"

WSQL_QWBRequest::WSQL_QWBRequest(QWB1_session_t* session) : session_(session) { newTextBuffer(0); }

WSQL_QWBRequest::~WSQL_QWBRequest() = default;

const char* WSQL_QWBRequest::getHeaderValue(QWB1_hdr_t id) {
  RAS1_DECLARE("QOP");
  auto found = headers_.find(id);
  if (found == headers_.end()) {
    const char* value = nullptr;
    uint32_t length = 0;
    std::string text;
    if (session_ != nullptr && session_->headers != nullptr &&
        QWB1_GetHeader(session_->headers, id, 0, &value, &length) == QWB1_STC_OK &&
        value != nullptr)
      text.assign(value, length);
    found = headers_.emplace(id, std::move(text)).first;
  }
  // The query may carry a password: its text is traced only by dump, masked.
  if (id != QWB1_HDR_SYS_QUERY && id != QWB1_HDR_SYS_RAWURI &&
      (qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Header is <%s>", found->second.c_str());
  return found->second.c_str();
}

const char* WSQL_QWBRequest::getRawQueryString() {
  if (!rawQueryRead_) {
    // The request target as sent, after the service point: path, "?", query, "#", fragment.
    const std::string raw = getHeaderValue(QWB1_HDR_SYS_RAWURI);
    const size_t question = raw.find('?');
    if (question != std::string::npos) {
      const size_t hash = raw.find('#', question);
      rawQuery_ = raw.substr(question + 1,
                             hash == std::string::npos ? std::string::npos : hash - question - 1);
    }
    rawQueryRead_ = true;
  }
  return rawQuery_.c_str();
}

void WSQL_QWBRequest::setOptions(uint32_t bits) {
  uint32_t options = 0;
  QWB1_ActivityOptions(session_, sizeof options, nullptr, &options);
  options |= bits;
  QWB1_ActivityOptions(session_, sizeof options, &options, nullptr);
}

QWB1_stc_t WSQL_QWBRequest::writeHeaders(QWB1_stc_t status, uint32_t media, uint32_t length,
                                         uint32_t count, const QWB1_header_t* headers) {
  QWB1_Response(session_, status, count, headers);
  if (std::strcmp(getRequestMethod(), "GET") == 0) setOptions(QWB1_ACTIVITY_OUTBOUND_BINARY);
  return QWB1_CreateEntity(session_, media, length);
}

QWB1_stc_t WSQL_QWBRequest::writeClient(const char* data, uint32_t* length) {
  RAS1_DECLARE("QOP");
  const uint32_t asked = length != nullptr ? *length : 0;
  const QWB1_stc_t status = asked == 0 ? QWB1_STC_OK : QWB1_Put(session_, data, asked);
  if (qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Wrote %u of %u to client, status = %u",
                status == QWB1_STC_OK ? asked : 0u, asked, status);
  return status;
}

QWB1_stc_t WSQL_QWBRequest::readClient(char** data, uint32_t* length) {
  RAS1_DECLARE("QOP");
  if (!entityOpened_) {
    setOptions(QWB1_ACTIVITY_INBOUND_BINARY | QWB1_ACTIVITY_OUTBOUND_BINARY);
    const QWB1_stc_t status = QWB1_OpenEntity(session_, &entityMedia_, &entityLength_);
    // A request without a body has an empty entity.
    if (status == QWB1_STC_INBOUNDENTITYUNAVAILABLE) {
      entityOpened_ = true;
      entityLength_ = 0;
      return QWB1_STC_OK;
    }
    if (status != QWB1_STC_OK) {
      RAS1_TRACE(RAS1_ERROR, "Unable to open entity, rc=%x", status);
      return status;
    }
    entityOpened_ = true;
  }
  // Once read, the entity is gone: a later call finds it empty.
  if (entityLength_ == 0 || entityRead_) return QWB1_STC_OK;
  entityRead_ = true;
  char* storage = WSQL_NewEntity(size_t{entityLength_} + 1);
  if (storage == nullptr) return 7;
  uint32_t read = 0;
  QWB1_stc_t status = QWB1_STC_OK;
  while (read < entityLength_) {
    uint32_t piece = entityLength_ - read;
    status = QWB1_Get(session_, storage + read, &piece);
    if (status != QWB1_STC_OK || piece == 0) break;
    read += piece;
  }
  storage[read] = '\0';
  *data = storage;
  *length = read;
  // The layer ends a complete entity with an end-of-data status: what was read counts.
  return read == entityLength_ ? QWB1_STC_OK : status;
}

void WSQL_QWBRequest::dump() {
  RAS1_DECLARE("QOP");
  if ((qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) == 0 || session_ == nullptr) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Request version = %0x", session_->version);
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Request code = %x", session_->method);
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Request Method = %s", getRequestMethod());
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Query String = %s", maskedQuery().c_str());
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Path Info = %s", getPathInfo());
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Path Translated = %s", getPathTranslated());
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Entity Type = %u", entityMedia_);
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Request Client = %s", getClient());
  if (session_->path != nullptr && session_->path_length > 0)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Path = %.*s", static_cast<int>(session_->path_length),
                session_->path);
}
