// One POST through the HTTP layer's client, bounded by a total deadline; the layer holds
// the answer to QWB_MAXRESPONSE bytes and refuses a longer one.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qop/qop1.h"
#include "qwb/qwb.h"
#include "settings.h"

namespace {

// The client and activity of one exchange, deleted whatever way it ends.
class Exchange {
 public:
  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() {
    if (activity_ != nullptr) QWB1_DeleteActivity(activity_);
    if (client_ != nullptr) QWB1_DeleteClient(&client_);
  }
  QWB1_client_t* client() { return &client_; }
  QWB1_client_t clientHandle() const { return client_; }
  QWB1_activity_t* activity() { return &activity_; }
  QWB1_activity_t activityHandle() const { return activity_; }

 private:
  QWB1_client_t client_ = nullptr;
  QWB1_activity_t activity_ = nullptr;
};

uint32_t TimeoutSeconds(const QOP_HTTPOptions* options) {
  if (options != nullptr && options->requestTimeout != 0)
    return options->requestTimeout < 86400 ? options->requestTimeout : 86400;
  return static_cast<uint32_t>(qfn::ReadSetting(qop::settings::kRequestTimeout));
}

// Whether the caller gave this exchange its own time, which then replaces the HTTP
// layer's request deadline; the setting's time only shortens it.
bool OwnTime(const QOP_HTTPOptions* options) {
  return options != nullptr && options->requestTimeout != 0;
}

// The client, with each wait on the peer cut to the whole exchange's time.
QWB1_stc_t OpenClient(Exchange& exchange, uint32_t seconds) {
  QWB1_stc_t status = QWB1_NewClient(exchange.client(), QWB1_VERSION_11, nullptr, 0);
  if (status != QWB1_STC_OK) return status;
  QWB1_clientoptions_t options{};
  status = QWB1_ClientOptions(exchange.clientHandle(), sizeof options, nullptr, &options);
  if (status != QWB1_STC_OK) return status;
  options.options |= QWB1_OPTION_CLOSE;
  options.timeout = seconds;
  return QWB1_ClientOptions(exchange.clientHandle(), sizeof options, &options, nullptr);
}

// The answer's body as a heap text, or null.
char* ReadBody(QWB1_activity_t activity) {
  uint32_t length = 0;
  std::string body;
  if (QWB1_OpenEntity(activity, nullptr, &length) == QWB1_STC_OK) {
    std::vector<char> piece(16384);
    for (uint32_t got = piece.size();
         QWB1_Get(activity, piece.data(), &got) == QWB1_STC_OK && got != 0; got = piece.size())
      body.append(piece.data(), got);
  }
  auto* text = static_cast<char*>(std::malloc(body.size() + 1));
  if (text == nullptr) return nullptr;
  std::memcpy(text, body.data(), body.size());
  text[body.size()] = '\0';
  return text;
}

// One POST with the header fields given, bounded by the total deadline: 0 and the answer
// in *response, or a status.
int Post(const char* url, const char* body, uint32_t length, char** response,
         const QOP_HTTPOptions* options, uint32_t count, const QWB1_header_t* fields) {
  RAS1_DECLARE("QOP");
  if (response == nullptr) return 1;
  *response = nullptr;
  if (url == nullptr || (body == nullptr && length != 0)) return 1;
  const uint32_t seconds = TimeoutSeconds(options);
  Exchange exchange;
  QWB1_stc_t status = OpenClient(exchange, seconds);
  if (status == QWB1_STC_OK)
    status =
        QWB1_NewActivity(exchange.clientHandle(), exchange.activity(), url,
                         static_cast<uint32_t>(std::strlen(url)), QWB1_METHOD_POST, count, fields);
  if (status == QWB1_STC_OK)
    status = OwnTime(options) ? QWB1_ActivityTimeLimit(exchange.activityHandle(), seconds * 1000)
                              : QWB1_ActivityDeadline(exchange.activityHandle(), seconds * 1000);
  if (status == QWB1_STC_OK)
    status = QWB1_CreateEntity(exchange.activityHandle(), QWB1_MEDIA_TEXT_XML, length);
  if (status == QWB1_STC_OK && length != 0)
    status = QWB1_Put(exchange.activityHandle(), body, length);
  QWB1_headers_t* headers = nullptr;
  if (status == QWB1_STC_OK) status = QWB1_RequestActivity(exchange.activityHandle(), &headers);
  // Any HTTP status is an answer: the caller judges what the peer said.
  if (headers == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "request to %s failed, status %08X", url, static_cast<unsigned>(status));
    return status != QWB1_STC_OK ? static_cast<int>(status) : 1;
  }
  *response = ReadBody(exchange.activityHandle());
  return *response != nullptr ? 0 : 1;
}

}  // namespace

extern "C" int QOP1_HTTPRequest(const char* url, const char* body, uint32_t length, char** response,
                                int*, const QOP_HTTPOptions* options) {
  return Post(url, body, length, response, options, 0, nullptr);
}

extern "C" int QOP1_SoapRequest(const char* url, const char* body, uint32_t length, char** response,
                                const QOP_HTTPOptions* options) {
  static constexpr char kAction[] = "\"\"";
  const QWB1_header_t action{QWB1_HDR_SOAPACTION, sizeof kAction - 1, kAction};
  return Post(url, body, length, response, options, 1, &action);
}
