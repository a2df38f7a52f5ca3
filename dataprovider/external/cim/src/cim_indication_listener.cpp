// The indication listener: one HTTP server object per process that CIM servers export
// indications to, and the filter, handler and subscription each query class with a filter
// keeps on its CIM server.
#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "gnxhost_cim/cim_messages.h"
#include "gnxhost_cim/cim_query_class.h"
#include "gnxhost_cim/cim_xml_handler.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"
#include "qtr/qtr.h"
#include "qwb/qwb.h"

namespace gnxhost {

namespace {

constexpr uint16_t kProtseqIpTcp = 0x12;
constexpr uint32_t kIdleTimeout = 120;

// Blocks every signal in the calling thread while it lives, so that the threads started
// meanwhile (the listener's, and those the HTTP layer starts for the first exchanges) never
// take one. The filter is set while the agent definition is read, before the program blocks
// its stop signals for the thread that waits for them; a thread started earlier would take
// SIGTERM and end the process without its clean stop.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};
// Exports larger than this are refused unread.
constexpr uint32_t kExportMax = 1 << 20;

std::string RandomToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// The addresses a CIM server may export from: loopback in local mode, else what its host
// name resolves to.
std::set<std::string> ServerAddresses(const CIMSettings& settings) {
  std::set<std::string> addresses;
  if (settings.auth == "LOCAL") return {"127.0.0.1", "::1"};
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(settings.host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        a->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if (inet_ntop(a->ai_family, raw, text, sizeof text)) addresses.insert(text);
  }
  freeaddrinfo(found);
  return addresses;
}

std::string Header(QWB1_headers_t* headers, QWB1_hdr_t code) {
  const char* value = nullptr;
  uint32_t length = 0;
  if (QWB1_GetHeader(headers, code, 0, &value, &length) != QWB1_STC_OK) return "";
  return std::string(value, length);
}

}  // namespace

// The process's one listener. The first class with a filter creates its server object,
// the last one deletes it and joins its thread.
class CIMListener {
 public:
  static CIMListener& instance() {
    static CIMListener listener;
    return listener;
  }

  ~CIMListener() {
    // A class still registered at exit: end the server so that its thread can be joined.
    if (thread_.joinable()) {
      QWB1_Delete(server_);
      thread_.join();
    }
  }

  // Registers the class; its exports arrive under the returned token ("" when the server
  // object could not be made).
  std::string add(CIMQueryClass* query_class) {
    GNX_TRACE_FUNCTION();
    std::lock_guard<std::mutex> hold(mutex_);
    if (classes_.empty()) {
      QWB1_stc_t status =
          QWB1_New(&server_, "CIMListener", &CIMListener::service, this, kIdleTimeout, nullptr);
      if (status != QWB1_STC_OK) {
        GNX_TRACE(trace::kError, "Failed to created new server: %08x\n", status);
        return "";
      }
      thread_ = std::thread([this] { QWB1_Listen(server_, 0); });
    }
    std::string token = RandomToken();
    classes_[token] = Entry{query_class, ServerAddresses(query_class->settings())};
    return token;
  }

  // Forgets the class once no export for it is being handled.
  void remove(const std::string& token) {
    GNX_TRACE_FUNCTION();
    std::thread ended;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      if (classes_.erase(token) == 0) return;
      idle_.wait(hold, [this] { return busy_ == 0; });
      if (!classes_.empty()) return;
      QWB1_Delete(server_);
      server_ = 0;
      ended = std::move(thread_);
    }
    if (ended.joinable()) ended.join();
  }

 private:
  struct Entry {
    CIMQueryClass* query_class;
    std::set<std::string> senders;
  };

  static QWB1_stc_t service(QWB1_session_t* request) {
    return static_cast<CIMListener*>(request->user_data)->serve(request);
  }

  QWB1_stc_t serve(QWB1_session_t* request) {
    GNX_TRACE_FUNCTION();
    std::string token(request->path ? request->path : "", request->path ? request->path_length : 0);
    std::string client = Header(request->headers, QWB1_HDR_SYS_CLIENT);
    std::string sender = client.substr(0, client.rfind(':'));
    CIMQueryClass* query_class = nullptr;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      auto found = classes_.find(token);
      if (found != classes_.end() && found->second.senders.count(sender)) {
        query_class = found->second.query_class;
        ++busy_;
      }
    }
    if (query_class == nullptr) {
      GNX_TRACE(trace::kError, "Export refused from %s\n", client.c_str());
      return QWB1_STC_FORBIDDEN;
    }
    QWB1_handle_t handle = &request->handle;
    uint32_t length = 0;
    std::string body;
    bool opened = QWB1_OpenEntity(handle, nullptr, &length) == QWB1_STC_OK;
    if (opened && length > kExportMax) {
      // Refused, not acknowledged: the sender learns that its indication was not taken.
      GNX_TRACE(trace::kError, "Export of %u bytes from %s refused, more than %u\n", length,
                client.c_str(), kExportMax);
      {
        std::lock_guard<std::mutex> hold(mutex_);
        --busy_;
      }
      idle_.notify_all();
      return QWB1_STC_REQUESTTOOLARGE;
    }
    if (opened) {
      body.resize(length);
      uint32_t got = 0;
      while (got < length) {
        uint32_t piece = length - got;
        if (QWB1_Get(handle, body.data() + got, &piece) != QWB1_STC_OK || piece == 0) break;
        got += piece;
      }
      body.resize(got);
      query_class->indicationReceived(body);
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      --busy_;
    }
    idle_.notify_all();

    static const char kExport[] = "MethodResponse";
    QWB1_header_t header{QWB1_HDR_CIMEXPORT, sizeof kExport - 1, kExport};
    QWB1_Response(handle, QWB1_STC_OK, 1, &header);
    std::string answer = BuildExportResponse();
    QWB1_stc_t status =
        QWB1_CreateEntity(handle, QWB1_MEDIA_APPLICATION_XML, static_cast<uint32_t>(answer.size()));
    if (status == QWB1_STC_OK)
      QWB1_Put(handle, answer.data(), static_cast<uint32_t>(answer.size()));
    return status;
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  int busy_ = 0;
  std::map<std::string, Entry> classes_;
  QWB1_server_t server_ = 0;
  std::thread thread_;
};

namespace {

// "http://" and the host the CIM server reaches this process at, ":" and the HTTP port.
std::string ListenerURL(bool local) {
  GNX_TRACE_FUNCTION();
  std::string url = "http://localhost";
  if (local) {
    GNX_TRACE(trace::kState, "Local authentication in use. Listener is local\n");
  } else {
    QTR1_queryprotseq_t record{};
    record.length = sizeof record;
    QTR1_stc_t status = QTR1_QueryProtseq(kProtseqIpTcp, &record, sizeof record);
    if (status != QTR1_STC_OK) {
      GNX_TRACE(trace::kError, "Failed QTR1_QueryProtseq %08x\n", status);
    } else {
      char name[256] = {};
      uint32_t endpoint = 0;
      uint32_t name_length = sizeof name - 1;
      status =
          QTR1_AddressToName(record.address, record.address_length, name, &name_length, &endpoint);
      if (status != QTR1_STC_OK) {
        GNX_TRACE(trace::kError, "Failed QTR1_AddressToName %08x\n", status);
      } else {
        std::string text(name, name_length);
        size_t colon = text.find(':');
        url = "http://" + (colon == std::string::npos ? text : text.substr(colon + 1));
      }
    }
  }
  QWB1_implementation_t implementation{};
  QWB1_stc_t status = QWB1_QueryImplementation(sizeof implementation, &implementation);
  if (status != QWB1_STC_OK) {
    GNX_TRACE(trace::kError, "Failed QWB1_QueryImplementation %08x. Using default 1920 port\n",
              status);
    return url + ":1920";
  }
  return url + ":" + std::to_string(implementation.http_port);
}

}  // namespace

CIMProperties CIMQueryClass::filterKeys() const {
  return {{"SystemCreationClassName", "CIM_ComputerSystem"},
          {"SystemName", settings().host},
          {"CreationClassName", "CIM_IndicationFilter"},
          {"Name", "GNX CIM Listener " + subscriptionSuffix()}};
}

CIMProperties CIMQueryClass::handlerKeys() const {
  return {{"SystemCreationClassName", "CIM_ComputerSystem"},
          {"SystemName", settings().host},
          {"CreationClassName", "CIM_IndicationHandlerCIMXML"},
          {"Name", "GNX CIM Handler " + subscriptionSuffix()}};
}

std::string CIMQueryClass::subscriptionSuffix() const {
  const char* key = getSubnodeKey();
  return std::string(getAttributeGroup()) + (key ? std::string(" ") + key : "");
}

// Reads a CreateInstance or DeleteInstance answer for the trace only.
void CIMQueryClass::traceResponse() {
  GNX_TRACE_FUNCTION();
  CIMXMLHandler reader(nullptr, 0);
  reader.read(response().data());
  GNX_TRACE(trace::kDetail, "Instance name is %s\n", reader.getInstanceName().c_str());
  GNX_TRACE(trace::kDetail, "Error code=%d description=%s\n", reader.getErrorCode(),
            reader.getErrorDescription().c_str());
}

void CIMQueryClass::setIndicationFilter(const char* filter) {
  GNX_TRACE_FUNCTION();
  filter_ = std::make_unique<std::string>(filter ? filter : "");
  if (isDisabled()) return;
  SignalsBlocked quiet;
  std::string url = ListenerURL(settings().auth == "LOCAL");
  cleanCIMListener();
  listener_token_ = CIMListener::instance().add(this);

  std::string object = JoinCIMNamespace(namespaceParts(), "%2F");
  CIMProperties filter_properties = filterKeys();
  filter_properties.insert(
      filter_properties.end(),
      {{"SourceNamespace", namespacePath()}, {"QueryLanguage", "WQL"}, {"Query", *filter_}});
  if (!makeRequest(
          "CreateInstance", object,
          BuildCreateInstance(namespaceParts(), "CIM_IndicationFilter", filter_properties))) {
    setErrorCode(kCIMGenericError);
    return;
  }
  traceResponse();
  char service_point[256] = {};
  BSS1_Info(BSS1_INFO_SVCPT, service_point, sizeof service_point);
  std::string destination = url + "///" + service_point + "/CIMListener/" + listener_token_;
  GNX_TRACE(trace::kError, "Listener addess will be %s\n", destination.c_str());
  CIMProperties handler_properties = handlerKeys();
  handler_properties.insert(handler_properties.end(),
                            {{"Owner", "GNX Agent"}, {"Destination", destination}});
  if (!makeRequest("CreateInstance", object,
                   BuildCreateInstance(namespaceParts(), "CIM_IndicationHandlerCIMXML",
                                       handler_properties))) {
    setErrorCode(kCIMGenericError);
    return;
  }
  traceResponse();
  if (!makeRequest("CreateInstance", object,
                   BuildCreateSubscription(namespaceParts(), filterKeys(), handlerKeys()))) {
    setErrorCode(kCIMGenericError);
    return;
  }
  traceResponse();
}

void CIMQueryClass::cleanCIMListener() {
  GNX_TRACE_FUNCTION();
  if (isDisabled()) return;
  std::string object = JoinCIMNamespace(namespaceParts(), "%2F");
  if (!makeRequest("DeleteInstance", object,
                   BuildDeleteSubscription(namespaceParts(), filterKeys(), handlerKeys())))
    return;
  traceResponse();
  if (!makeRequest("DeleteInstance", object,
                   BuildDeleteInstance(namespaceParts(), "CIM_IndicationFilter", filterKeys())))
    return;
  traceResponse();
  if (!makeRequest(
          "DeleteInstance", object,
          BuildDeleteInstance(namespaceParts(), "CIM_IndicationHandlerCIMXML", handlerKeys())))
    return;
  traceResponse();
}

void CIMQueryClass::stopListening() {
  if (listener_token_.empty()) return;
  CIMListener::instance().remove(listener_token_);
  listener_token_.clear();
}

void CIMQueryClass::indicationReceived(std::string& body) {
  GNX_TRACE_FUNCTION();
  ListCursor metrics = getMetricCursor();
  CIMXMLHandler reader(&metrics, getMetricCount());
  reader.read(body.data());
  auto& rows = reader.getResultInstances();
  if (!rows.empty()) sendEventData(std::move(rows.front()));
}

}  // namespace gnxhost
