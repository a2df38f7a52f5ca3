// The index service: lists the service points of the directory as HTML or XML, and routes
// requests meant for another process (redirection or proxying).
#include <cstdio>
#include <cstring>
#include <ctime>

#include "server_block.h"
#include "status_table.h"

namespace qwb {
namespace {

// The Host header is the client's text: it goes into the pages escaped.
std::string Escaped(const std::string& text) {
  // Each character is replaced on its own and the output is not scanned again, so "a<b" becomes
  // "a&lt;b" and the new ampersand stays as it is.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The namespace of the XML list; the same in every process.
constexpr const char* kNamespace = "http://helmora.invalid/sarvik/portrim/qwb/";

// Writes the list piece by piece into the response's entity. The caller has already started the
// response with Respond and passes the host escaped, because it lands in an attribute.
void SendXml(Request* request, const std::string& host) {
  ServerBlock* block = Server();
  QWB1_session_t* record = &request->record;
  if (QWB1_CreateEntity(record, QWB1_MEDIA_TEXT_XML, 0) != QWB1_STC_OK) return;
  QWB1_Printf(record, "<qwb:servicepointlist xmlns:qwb=\"%s\" host=\"%s\">", kNamespace, host.c_str());
  // Held until the function returns, because the points and their services are walked as linked
  // lists while the output is written.
  BlockLock lock(&block->lock);
  for (ServicePoint* point = block->points; point; point = point->next) {
    if (point->services == nullptr) continue;
    QWB1_Printf(record, "\r\n<servicepoint>%s<location>", point->name.c_str());
    for (Listener* listener = block->listeners; listener; listener = listener->next) {
      // A local point is reached at the listener's own endpoint; another process's point has its
      // own port for each listener, found by the listener's index.
      uint32_t port = (point->flags & kPointLocal) ? listener->endpoint : point->endpoints[listener->index];
      // A port of 0 means another process's point has no endpoint for this protocol, so it is left
      // out. A local point is listed under each listener.
      if ((point->flags & kPointLocal) || port)
        QWB1_Printf(record, "<protocol>%s<endpoint>%lu</endpoint></protocol>", listener->protseq_name,
                    static_cast<unsigned long>(port));
    }
    QWB1_Printf(record, "\r\n</location>");
    for (PublishedService* service = point->services; service; service = service->next)
      QWB1_Printf(record, "\r\n<service><path>%s</path><description>%s</description></service>",
                  service->path.c_str(), service->description.c_str());
    QWB1_Printf(record, "\r\n</servicepoint>");
  }
  QWB1_Printf(record, "\r\n</qwb:servicepointlist>\r\n");
}

}  // namespace

// Serves both as the normal index and as the body of a redirection. It expects a started response
// and an escaped host, as SendXml does.
void SendIndexPage(Request* request, const std::string& host) {
  RAS1_DECLARE("QWB");
  ServerBlock* block = Server();
  QWB1_session_t* record = &request->record;
  if (QWB1_CreateEntity(record, QWB1_MEDIA_TEXT_HTML, 0) != QWB1_STC_OK) return;
  char date[40];
  GenerateUTS(date, sizeof date, time(nullptr));
  QWB1_Printf(record,
              "<html><head><title>Helmora Sarvik Monitoring Service Index</title></head><body><h1><center>"
              "Helmora Sarvik Monitoring Service Index</center></h1><p><center>%s</center></p><hr><ul>",
              date);
  Listener* listener = request->connection->listener;
  BlockLock lock(&block->lock);
  for (ServicePoint* point = block->points; point; point = point->next) {
    bool local = point->flags & kPointLocal;
    // Without a listener the port is 0, so the check below leaves only local points in the page.
    uint32_t port = listener ? point->endpoints[listener->index] : 0;
    if (point->services == nullptr || (!local && port == 0)) continue;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "pSEB=%p, pSEB->sebLIB=%p, pLIB=%p, pLIB->libIndex=%u\n",
                  static_cast<void*>(point), static_cast<void*>(listener), static_cast<void*>(listener),
                  listener ? listener->index : 0);
    QWB1_Printf(record, "<li>Service Point: %s<ul>", point->name.c_str());
    for (PublishedService* service = point->services; service; service = service->next) {
      if (local) {
        // A link without scheme and host is resolved by the browser against the address it already
        // used to get here.
        QWB1_Printf(record, "<li><a href=\"%s\">%s</a></li>", service->path.c_str(), service->description.c_str());
      } else {
        QWB1_Printf(record, "<li><a href=\"%s://%s:%u%s\">%s</a></li>", listener->scheme, host.c_str(), port,
                    service->path.c_str(), service->description.c_str());
      }
    }
    QWB1_Printf(record, "</ul></li>");
  }
  QWB1_Printf(record, "</ul></body></html>");
}

// Decides in order: a proxy request is passed on, a routed one is proxied or redirected to its
// process, and the rest get the index. An error status returned before Respond makes the server
// send the error page for it.
QWB1_stc_t IndexServer(QWB1_session_t* record) {
  RAS1_DECLARE("QWB");
  Request* request = RequestOf(record);
  std::string host = ExtractHost(request);
  if (request->flags & kReqProxy) {
    // Passing requests on to any address is for the processes of this host only.
    if (!request->connection->loopback) return QWB_QUIET_CODE(QWB1_STC_FORBIDDEN);
    std::string_view raw;
    StoreGet(&request->message.store, QWB1_HDR_SYS_RAWURI, 0, &raw);
    return ProxyRequest(request, raw, false);
  }
  if (request->flags & kReqRouted) {
    Listener* listener = request->connection->listener;
    ServicePoint* point = request->route;
    // The target must have an endpoint for the protocol the request came in on, as the new address
    // reuses this listener's scheme.
    if (point == nullptr || listener == nullptr || point->endpoints[listener->index] == 0)
      return QWB_QUIET_CODE(QWB1_STC_NOTFOUND);
    std::string_view raw;
    StoreGet(&request->message.store, QWB1_HDR_SYS_RAWURI, 0, &raw);
    bool by_proxy = request->flags & kReqRouteByProxy;
    char url[1024];
    // The proxy connects to the listener's host, while a redirected client gets the host it asked
    // for. The raw URI is a view with a length, hence the bounded format.
    snprintf(url, sizeof url, "%s://%s:%u%.*s", listener->scheme, by_proxy ? listener->host : host.c_str(),
             point->endpoints[listener->index], static_cast<int>(raw.size()), raw.data());
    if (by_proxy) return ProxyRequest(request, url, true);
    // The record only points at the local buffer, which lives until this function returns.
    QWB1_header_t location{QWB1_HDR_LOCATION, static_cast<uint32_t>(strlen(url)), url};
    QWB1_stc_t status = Respond(request, QWB1_STC_MOVEDTEMPORARILY, 1, &location);
    if (status != QWB1_STC_OK) return status;
    SendIndexPage(request, Escaped(host));
    return QWB1_STC_OK;
  }
  // The status goes first; the page functions then create the entity that follows it.
  QWB1_stc_t status = Respond(request, QWB1_STC_OK, 0, nullptr);
  if (status != QWB1_STC_OK) return status;
  // The length is compared first, so that the 9-byte view stays within the path. The path comes
  // without its leading "/".
  if (record->path_length == 9 && SameText(std::string_view(record->path, 9), "index.xml")) {
    SendXml(request, Escaped(host));
  } else {
    SendIndexPage(request, Escaped(host));
  }
  return QWB1_STC_OK;
}

}  // namespace qwb
