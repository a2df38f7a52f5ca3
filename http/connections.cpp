// The connection side of the server: the inbound manager parses each connection's bytes
// into requests and routes them; the outbound manager sends queued response buffers in
// order and closes connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "qfn/safety.h"
#include "server_block.h"
#include "status_table.h"
#include "uri_split.h"

namespace qwb {
namespace {

// How long a connection whose output has ended after a refusal goes on reading its peer
// (see Linger): time for a peer still sending to reach the answer, bounded however much it
// sends.
constexpr int64_t kLingerSeconds = 5;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %-escapes. A "%" without two hexadecimal digits, or an escaped NUL, is refused:
// what a reader of the raw text and a reader of the decoded text see must not differ.
bool DecodeEscapes(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      // The run of plain characters up to the next escape goes in at once.
      size_t escape = text.find('%', i);
      if (escape == std::string_view::npos) escape = text.size();
      out->append(text.data() + i, escape - i);
      i = escape - 1;
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return false;
    out->push_back(byte);
    i += 2;
  }
  return true;
}

void Store(Request* request, uint32_t code, std::string_view value) {
  QWB0_Header(&request->message, code, value.data(), static_cast<uint32_t>(value.size()));
}

void AbandonConnection(RAS1_EPB* block, int line, Connection* connection, QWB1_stc_t status);
void SendOrQueue(ServerBlock* block, Connection* connection, QTR1_buffer_t* first);
void RefuseConnection(RAS1_EPB* block, int line, Connection* connection, QWB1_stc_t status);
bool MakeEntityRoom(Link* link, uint64_t bytes);
using EntityShares = std::map<std::string, std::unique_ptr<EntityShare>>;
EntityShare* JoinEntityShare(EntityShares* shares, const std::string& party);
void LeaveEntityShare(EntityShares* shares, const std::string& party, EntityShare** share);

// Elements of the inbound queue without bytes, by their parameter.
enum : uint32_t {
  kInboundDisconnect = 1,  // the peer disconnected
  kInboundResume = 2,      // the peer read enough: parse the input that waited
  kInboundTimeOut = 3,     // the connection stayed idle past the time-out
  kInboundShed = 4,        // the connection makes room for a new one
};

// Finds the service point whose name ends with name; the server block's lock is held.
ServicePoint* FindPoint(ServerBlock* block, std::string_view name) {
  for (ServicePoint* point = block->points; point; point = point->next)
    if (point->name.size() >= name.size() &&
        point->name.compare(point->name.size() - name.size(), name.size(), name) == 0)
      return point;
  return nullptr;
}

void RouteToService(ServerBlock* block, Request* request, std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  BlockLock lock(&block->lock);
  if (path.empty()) {
    request->target = block->root ? block->root->root : nullptr;
    Store(request, QWB1_HDR_SYS_PATH, "");
    return;
  }
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  Store(request, QWB1_HDR_SYS_SERVER, first);
  ServiceEntry* server = nullptr;
  for (ServiceEntry* entry = block->top_level; entry && entry->name.size() <= first.size(); entry = entry->next)
    if (SameText(entry->name, first)) {
      server = entry;
      break;
    }
  if (server == nullptr) return;
  request->target = server;
  if (!rest.empty() && server->server->services) {
    size_t cut = rest.find('/');
    std::string_view second = rest.substr(0, cut);
    for (ServiceEntry* entry = server->server->services; entry && entry->name.size() <= second.size();
         entry = entry->next)
      if (SameText(entry->name, second)) {
        request->target = entry;
        Store(request, QWB1_HDR_SYS_SERVICE, second);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        break;
      }
  }
  Store(request, QWB1_HDR_SYS_PATH, rest);
}

// Interprets the request URI: service-point routing, absolute (proxy) form, or a plain path.
void InterpretURI(ServerBlock* block, Connection* connection, Request* request, std::string_view uri) {
  RAS1_DECLARE("QWB");
  if (uri.size() > 2 && uri.substr(0, 2) == "//") {
    uri.remove_prefix(2);
    bool by_proxy = false;
    if (!uri.empty() && uri.front() == '/') {
      by_proxy = true;
      uri.remove_prefix(1);
    }
    size_t slash = uri.find('/');
    if (slash != std::string_view::npos && slash > 0) {
      std::string_view name = uri.substr(0, slash);
      request->flags |= kReqRouted | (by_proxy ? uint32_t{kReqRouteByProxy} : 0u);
      Store(request, QWB1_HDR_SYS_SERVICEPOINT, name);
      BlockLock lock(&block->lock);
      ServicePoint* point = FindPoint(block, name);
      if (point && (point->flags & kPointLocal)) {
        request->flags &= ~(kReqRouted | kReqRouteByProxy);
      } else {
        request->route = point;
      }
      uri.remove_prefix(slash);
    }
  }
  std::string_view raw = uri == "/" ? std::string_view() : uri;
  Store(request, QWB1_HDR_SYS_RAWURI, raw);

  if (!(request->flags & (kReqProxy | kReqRouted)) && !uri.empty() && uri.front() != '/') {
    ProxyForm form;
    if (SplitProxyForm(uri, &form)) {
      if (!form.port.empty()) Store(request, QWB1_HDR_SYS_PROXYENDPOINT, form.port);
      request->flags |= kReqProxy;
      Store(request, QWB1_HDR_SYS_PROXYSCHEME, form.scheme);
      Store(request, QWB1_HDR_SYS_PROXYAUTH, form.host);
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "proxy-request: %.*s\n", static_cast<int>(uri.size()),
                    uri.data());
      Store(request, QWB1_HDR_SYS_PROXYPATH, form.path);
    }
  }

  const NamedRow& version = kVersions[request->message.version];
  const NamedRow& method = kMethods[request->record.method];
  if (!(request->flags & (kReqProxy | kReqRouted))) {
    // Split at the undecoded delimiters, then decode each part.
    size_t end = FindEither(uri, '?', '#');
    std::string_view before = uri.substr(0, end);
    std::string_view query, fragment;
    if (end != std::string_view::npos) {
      std::string_view tail = uri.substr(end);
      if (tail.front() == '?') {
        size_t hash = tail.find('#');
        query = tail.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
        if (hash != std::string_view::npos) fragment = tail.substr(hash + 1);
      } else {
        fragment = tail.substr(1);
      }
    }
    size_t semicolon = before.find(';');
    std::string_view path = before.substr(0, semicolon);
    std::string path_decoded;
    bool good = DecodeEscapes(path, &path_decoded);
    if (good) Store(request, QWB1_HDR_SYS_URI, path_decoded);
    std::string decoded;  // of the parameters, query and fragment
    if (semicolon != std::string_view::npos) {
      std::string_view parameters = before.substr(semicolon + 1);
      while (good) {
        size_t next = parameters.find(';');
        std::string_view one = parameters.substr(0, next);
        if (!one.empty()) {
          good = DecodeEscapes(one, &decoded);
          if (good) Store(request, QWB1_HDR_SYS_PARAMETERS, decoded);
        }
        if (next == std::string_view::npos) break;
        parameters.remove_prefix(next + 1);
      }
    }
    if (good && !query.empty() && (good = DecodeEscapes(query, &decoded))) Store(request, QWB1_HDR_SYS_QUERY, decoded);
    if (good && !fragment.empty() && (good = DecodeEscapes(fragment, &decoded)))
      Store(request, QWB1_HDR_SYS_FRAGMENT, decoded);
    Store(request, QWB1_HDR_SYS_VERSION, std::string_view(version.name, version.length));
    Store(request, QWB1_HDR_SYS_METHOD, std::string_view(method.name, method.length));
    Store(request, QWB1_HDR_SYS_CLIENT, connection->peer);
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "request, %s, %.*s, uri=%s\n, acb=%p, arb=%p",
                  connection->peer, static_cast<int>(method.length), method.name,
                  qfn::MaskSecretQuery(uri).c_str(), static_cast<void*>(connection),
                  static_cast<void*>(request));
    if (!good) {
      request->refused = QWB1_STC_BADREQUEST;
      return;
    }
    RouteToService(block, request, path_decoded);
  } else {
    Store(request, QWB1_HDR_SYS_VERSION, std::string_view(version.name, version.length));
    Store(request, QWB1_HDR_SYS_METHOD, std::string_view(method.name, method.length));
    Store(request, QWB1_HDR_SYS_CLIENT, connection->peer);
    BlockLock lock(&block->lock);
    request->target = block->root ? block->root->root : nullptr;
  }
}

void Schedule(ServerBlock* block, Connection* connection) {
  RAS1_DECLARE("QWB");
  Request* request = connection->current;
  connection->link.state = kStateStart;
  connection->current = nullptr;
  if (request == nullptr) return;
  Link& link = connection->link;
  Message& message = request->message;
  if (link.entity_first) {
    message.entity_first = link.entity_first;
    message.entity_last = link.entity_last;
    message.inbound_length = link.received;
    message.flags |= kMsgEntityReceived;
    message.entity_held = link.entity_held;
    // The whole entity counts against the budget until the request ends; against the
    // peer's share only while it came in.
    GiveEntityShare(&link, link.entity_held);
    link.entity_first = link.entity_last = nullptr;
    link.entity_held = 0;
  }
  link.received = 0;
  link.remaining = 0;
  link.head_bytes = 0;
  // A coding other than chunked was framed correctly but cannot be decoded here.
  if ((link.flags & kLinkCodingOther) && !request->refused) request->refused = QWB1_STC_NOTIMPLEMENTED;
  if (link.flags & kLinkCloseAfter) {
    // The close belongs to this request's response; requests pipelined after it are dropped.
    message.flags |= kMsgCloseAfter;
    link.flags &= ~kLinkCloseAfter;
    connection->finished = true;
  }
  if (request->refused) {
    RejectRequest(request, request->refused);
    EndRequest(block, request);
    return;
  }
  ServiceEntry* target = request->target;
  if (target == nullptr) {
    RejectRequest(request, QWB_QUIET_CODE(QWB1_STC_NOTFOUND));
    EndRequest(block, request);
    return;
  }
  if (connection->token[0]) {
    RES1_Handle handle = 0;
    {
      BlockLock lock(&block->lock);
      auto found = block->sessions_by_token.find(connection->token);
      if (found != block->sessions_by_token.end()) handle = found->second;
    }
    void* raw = nullptr;
    if (handle && RES1_Use(handle, block->session_class, &raw) == 0) {
      auto* session = static_cast<Session*>(raw);
      if (session->server == target->server) {
        if (connection->cookie_level > session->cookie_level) session->cookie_level = connection->cookie_level;
        request->session = session;
        request->record.session_value = session->value;
        session->used = true;
      } else {
        RES1_Drop(handle);
      }
    }
  }
  {
    BlockLock lock(connection->lock);
    ++connection->in_service;
  }
  request->flags |= kReqInService;
  if (!KeepForLeader(block, request)) QueueToServer(request);
}

void RequestLine(ServerBlock* block, Connection* connection) {
  RAS1_DECLARE("QWB");
  std::string_view line(connection->link.current, connection->link.current_length);
  std::string_view tokens[3];
  size_t count = 0;
  size_t at = 0;
  while (count < 3) {
    at = FindNeither(line, ' ', '\t', at);
    if (at == std::string_view::npos) break;
    size_t end = FindEither(line, ' ', '\t', at);
    tokens[count++] = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (end == std::string_view::npos) break;
    at = end;
  }
  if (count == 0) return;
  int method = FindMethod(tokens[0]);
  if (method < 0) return RefuseConnection(&RAS1__EPB_, __LINE__, connection, QWB1_STC_BADREQUESTMETHOD);
  int version = count == 3 ? FindVersion(tokens[2]) : -1;
  if (version < 0) return RefuseConnection(&RAS1__EPB_, __LINE__, connection, QWB1_STC_BADREQUESTVERSION);
  if (version == QWB1_VERSION_11) connection->link.flags |= kLinkKeepAlive;

  Request* request = nullptr;
  {
    BlockLock lock(&block->lock);
    request = block->free_requests;
    if (request) block->free_requests = request->next_free;
  }
  if (request) {
    request->~Request();
  } else {
    request = static_cast<Request*>(operator new(sizeof(Request), std::nothrow));
    if (request == nullptr) return RefuseConnection(&RAS1__EPB_, __LINE__, connection, QWB1_STC_NOMEMORY);
  }
  new (request) Request{};
  if (MessageInit(&request->message, request, &connection->link) != QWB1_STC_OK) {
    request->~Request();
    operator delete(request);
    return AbandonConnection(&RAS1__EPB_, __LINE__, connection, QWB1_STC_NOMEMORY);
  }
  Message& message = request->message;
  request->connection = connection;
  request->record.handle = &request->message;
  request->record.headers = &message.store;
  request->record.method = static_cast<uint32_t>(method);
  request->record.version = static_cast<uint32_t>(version);
  message.version = static_cast<uint32_t>(version);
  message.flags |= kMsgRequest | (method == static_cast<int>(QWB1_METHOD_HEAD) ? uint32_t{kMsgHeadRequest} : 0u);
  message.flush = ServerFlush;
  message.flush_context = block;
  message.transfer_exit = ServerTransferExit;
  message.transfer_context = block;
  auto* slot = new (std::nothrow) ResponseSlot{};
  if (slot == nullptr) {
    QWB0_EndActivity(&request->message);
    request->~Request();
    operator delete(request);
    return AbandonConnection(&RAS1__EPB_, __LINE__, connection, QWB1_STC_NOMEMORY);
  }
  request->slot = slot;
  {
    BlockLock lock(connection->lock);
    ++connection->uses;
    ++connection->open_requests;
    connection->current = request;
    if (connection->slots_last) {
      connection->slots_last->next = slot;
    } else {
      connection->slots = slot;
    }
    connection->slots_last = slot;
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "arballoc, %s, arb=%p\n", connection->peer, static_cast<void*>(request));
  InterpretURI(block, connection, request, tokens[1]);
  if (version == QWB1_VERSION_09) {
    connection->link.flags |= kLinkCloseAfter;  // a message without head ends with the connection
    Schedule(block, connection);
  } else {
    connection->link.state = kStateHeaders;
  }
}

// A Cookie or Cookie2 line: looks for the session cookie and the client's cookie level.
void ReadCookie(ServerBlock* block, Connection* connection, int row) {
  if (row == QWB1_HDR_COOKIE2 && connection->cookie_level < 4) connection->cookie_level = 4;
  std::string_view value(connection->link.current, connection->link.current_length);
  const std::string& name = block->cookie_name;
  while (!value.empty()) {
    size_t semicolon = value.find(';');
    std::string_view part = value.substr(0, semicolon);
    value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    if (part.size() < 2) continue;
    size_t start = part.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    part = part.substr(start);
    part = part.substr(0, part.find(' '));
    size_t equals = part.find('=');
    if (equals == std::string_view::npos || !SameText(part.substr(0, equals + 1), name)) continue;
    std::string_view rest = part.substr(equals + 1);
    if (!rest.empty() && rest.front() >= 'a' && rest.front() <= 'd') {
      uint32_t level = static_cast<uint32_t>(rest.front() - 'a' + 1);
      if (level > connection->cookie_level) connection->cookie_level = level;
      rest.remove_prefix(1);
    }
    size_t digits = 0;
    while (digits < rest.size() && digits < 32 && HexValue(rest[digits]) >= 0) ++digits;
    if (digits == 32) {
      memcpy(connection->token, rest.data(), 32);
      connection->token[32] = '\0';
      return;
    }
  }
}

void AbandonConnection(RAS1_EPB* epb, int line, Connection* connection, QWB1_stc_t status) {
  bool closing = false;
  {
    BlockLock lock(connection->lock);
    if (!(connection->link.flags & kLinkClosed)) {
      connection->link.flags |= kLinkClosed;
      closing = true;
    }
  }
  if (closing) {
    QTR1_Abandon(connection->link.transport);
    if (RAS1_Sync(epb) & RAS1_ERROR)
      RAS1_Printf(epb, line, "error in HTTP request, %s, status=%08lX\n", connection->peer,
                  static_cast<unsigned long>(status));
  }
  if (Request* request = connection->current) {
    connection->current = nullptr;
    EndRequest(Server(), request);
  }
}

// The HTTP status that answers a request the intake could not read, by the engine's
// status and where in the message it stopped: limits and refused framings are answered;
// other malformed input (an unknown method or version, broken chunk framing) closes the
// connection without an answer (code 0).
struct Refusal {
  uint32_t code;
  const char* reason;
};

Refusal RefusalOf(QWB1_stc_t status, const Link& link) {
  uint32_t state = link.state;
  bool in_head = state <= kStateHeaders;
  BaseBlock* base = Base();
  bool head_too_large = link.head_bytes > base->head_limit || link.header_lines > base->header_limit;
  switch (status) {
    case QWB1_STC_BADREQUEST:
      return {400, "Bad Request"};
    case QWB1_STC_LINETOOLONG:
      if (state == kStateStart) return {414, "URI Too Long"};
      return in_head ? Refusal{431, "Request Header Fields Too Large"} : Refusal{400, "Bad Request"};
    case QWB1_STC_REQUESTTOOLARGE:
      return head_too_large ? Refusal{431, "Request Header Fields Too Large"} : Refusal{413, "Content Too Large"};
    case QWB1_STC_RESOURCEUNAVAILABLE:
    case QWB1_STC_NOMEMORY:
      return {503, "Service Unavailable"};
    case QWB1_STC_TIMEOUT:
      return {408, "Request Timeout"};
    default:
      return {0, nullptr};
  }
}

// Answers what could not be read with a status and closes the connection once the
// answer (and every response before it) is sent and the peer has had time to read it;
// nothing more is parsed from it.
void RefuseConnection(RAS1_EPB* epb, int line, Connection* connection, QWB1_stc_t status) {
  ServerBlock* block = Server();
  Refusal refusal = RefusalOf(status, connection->link);
  if (refusal.code == 0) return AbandonConnection(epb, line, connection, status);
  if (RAS1_Sync(epb) & RAS1_ERROR)
    RAS1_Printf(epb, line, "error in HTTP request, %s, status=%08lX, answered %u\n", connection->peer,
                static_cast<unsigned long>(status), refusal.code);
  if (Request* request = connection->current) {
    connection->current = nullptr;
    EndRequest(block, request);
  }
  connection->finished = true;
  QTR1_buffer_t* buffer = nullptr;
  auto* slot = new (std::nothrow) ResponseSlot{};
  auto* item = new (std::nothrow) OutputItem{};
  BaseBlock* base = Base();
  if (slot == nullptr || item == nullptr || base->pool == nullptr ||
      QTR1_GetBuffer(&buffer, base->pool, 0) != QTR1_STC_OK) {
    delete slot;
    delete item;
    return AbandonConnection(epb, line, connection, status);
  }
  int length = snprintf(reinterpret_cast<char*>(buffer->data), buffer->capacity,
                        "HTTP/1.1 %u %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", refusal.code,
                        refusal.reason);
  buffer->length = static_cast<uint32_t>(length);
  *item = OutputItem{nullptr, buffer, true, true, true};
  slot->first = slot->last = item;
  slot->ended = true;
  slot->bytes = buffer->length;
  bool send_now = false;
  {
    BlockLock lock(connection->lock);
    if (connection->abandoned || (connection->link.flags & kLinkClosed)) {
      send_now = false;
    } else {
      ++connection->pending;
      ++connection->uses;
      ++connection->open_requests;
      ++connection->queued;
      connection->queued_bytes += buffer->length;
      if (connection->slots_last) {
        connection->slots_last->next = slot;
      } else {
        connection->slots = slot;
      }
      connection->slots_last = slot;
      send_now = connection->slots == slot;
      slot = nullptr;
    }
  }
  if (slot) {  // the connection is already gone: nothing to answer on
    QTR1_FreeBuffer(buffer);
    delete item;
    delete slot;
    return AbandonConnection(epb, line, connection, status);
  }
  if (send_now) SendOrQueue(block, connection, buffer);
}

// Whether the peer already has as many requests open or as much output waiting as it
// may; checked between requests only, so that a request once begun is read whole.
bool OverLimit(Connection* connection) {
  BaseBlock* base = Base();
  BlockLock lock(connection->lock);
  return connection->open_requests >= base->pipeline_limit || connection->queued_bytes >= base->output_limit;
}

void Park(Connection* connection, QTR1_buffer_t* buffer) {
  buffer->link = nullptr;
  if (connection->parked_last) {
    connection->parked_last->link = buffer;
  } else {
    connection->parked_first = buffer;
  }
  connection->parked_last = buffer;
}

void FreeParked(Connection* connection) {
  while (QTR1_buffer_t* buffer = connection->parked_first) {
    connection->parked_first = buffer->link;
    buffer->link = nullptr;
    QTR1_FreeBuffer(buffer);
  }
  connection->parked_last = nullptr;
}

void RequestLine(ServerBlock* block, Connection* connection);
void ReadCookie(ServerBlock* block, Connection* connection, int row);
void MaybeResume(ServerBlock* block, Connection* connection);

// Parses the bytes of one buffer. False when the connection was held before the buffer
// was used up: the rest waits until the peer has read what it asked for.
bool ParseInput(ServerBlock* block, Connection* connection, QTR1_buffer_t* buffer) {
  RAS1_DECLARE("QWB");
  BaseBlock* base = Base();
  while (buffer->length > 0 && !(connection->link.flags & kLinkClosed) && !connection->finished) {
    if (connection->link.state == kStateStart && connection->current == nullptr &&
        connection->link.line_used == 0 && OverLimit(connection)) {
      if (!connection->held) {
        connection->held = true;
        QTR1_HoldReceive(connection->link.transport, 1);
      }
      // The peer may have caught up since the check: then the input is taken up again.
      MaybeResume(block, connection);
      return false;
    }
    int row = -1;
    Request* current = connection->current;
    QWB1_stc_t status = QWB0_Receive(&base->db, &connection->link, current ? &current->message : nullptr,
                                     buffer, &row);
    if (status == QWB1_STC_ENDOFDATA) {
      Schedule(block, connection);
    } else if (status == QWB1_STC_NOTREADY) {
      continue;
    } else if (status == QWB1_STC_OK && connection->link.state == kStateStart) {
      RequestLine(block, connection);
    } else if (status == QWB1_STC_OK && connection->link.state == kStateHeaders &&
               (row == QWB1_HDR_COOKIE || row == QWB1_HDR_COOKIE2)) {
      ReadCookie(block, connection, row);
    } else if (status == QWB1_STC_OK) {
      RefuseConnection(&RAS1__EPB_, __LINE__, connection, QWB1_STC_BADREQUEST);
    } else {
      RefuseConnection(&RAS1__EPB_, __LINE__, connection, status);
    }
  }
  return true;
}

// Whether the parser is inside a request head: its first byte (white space before a
// request line included) has come and the blank line that ends it has not.
bool InHead(const Link& link) {
  if (link.state == kStateHeaders) return true;
  return link.state == kStateStart && (link.line_used > 0 || link.head_bytes > 0);
}

// Whether the parser is inside a request's entity: its head has ended, the entity has not.
bool InEntity(const Connection* connection) {
  return connection->current != nullptr && connection->link.state >= kStateChunkSize;
}

// Input arrived: parsed now, or parked behind input that waits already.
void TakeInput(ServerBlock* block, Connection* connection, QTR1_buffer_t* buffer) {
  int64_t now = MonotonicSeconds();
  connection->last_progress = now;
  connection->last_input_ms = MonotonicMilliseconds();
  if (connection->held) return Park(connection, buffer);
  bool parsed = ParseInput(block, connection, buffer);
  // A head that began with these bytes is timed from now; one that went on is timed from
  // its start; one that ended, or was refused, stops its clock. An entity is timed from the
  // end of its head.
  if (!InHead(connection->link) || connection->finished) {
    connection->head_started = 0;
  } else if (connection->head_started == 0) {
    connection->head_started = connection->last_input_ms.load();
  }
  if (!InEntity(connection)) {
    connection->body_started = 0;
  } else {
    if (connection->body_started == 0) {
      connection->body_rate.Reset();
      connection->body_bytes = 0;
      connection->body_started = MonotonicMilliseconds();
    }
    const uint64_t received = connection->link.received;
    const uint64_t before = connection->body_bytes.exchange(received);
    if (received > before) connection->body_rate.Add(now, received - before);
  }
  if (parsed) {
    QTR1_FreeBuffer(buffer);
  } else {
    Park(connection, buffer);
  }
}

// The peer has read enough: parse what waited and, when all of it is used, read again.
void ResumeInput(ServerBlock* block, Connection* connection) {
  connection->resume_queued = false;
  if (!connection->held) return;
  while (QTR1_buffer_t* buffer = connection->parked_first) {
    if (!ParseInput(block, connection, buffer)) return;
    connection->parked_first = buffer->link;
    if (connection->parked_first == nullptr) connection->parked_last = nullptr;
    buffer->link = nullptr;
    QTR1_FreeBuffer(buffer);
  }
  if ((connection->link.flags & kLinkClosed) || connection->finished) {
    FreeParked(connection);
    // A finished connection reads on and drops what comes (a refused request's peer may
    // still be sending it; see Linger).
    if (!(connection->link.flags & kLinkClosed)) {
      connection->held = false;
      QTR1_HoldReceive(connection->link.transport, 0);
    }
    return;
  }
  if (OverLimit(connection)) return;
  connection->held = false;
  QTR1_HoldReceive(connection->link.transport, 0);
}

// Called where output leaves the connection: a held connection whose peer has caught up
// gets its input parsed again (by the inbound manager, which owns the parse state).
void MaybeResume(ServerBlock* block, Connection* connection) {
  if (!connection->held || connection->resume_queued || OverLimit(connection)) return;
  if (connection->resume_queued.exchange(true)) return;
  {
    BlockLock lock(connection->lock);
    ++connection->uses;
  }
  if (Queue(block->inbound, connection, nullptr, kInboundResume) != QWB1_STC_OK) {
    connection->resume_queued = false;
    FreeConnection(connection, 1);
  }
}

// The idle time-out: a partial head is answered 408; a connection that waits for a
// request, or whose peer reads nothing of the output, is closed.
void TimeOut(RAS1_EPB* epb, int line, Connection* connection) {
  connection->last_progress = MonotonicSeconds();
  if (connection->link.flags & kLinkClosed) return;
  const Link& link = connection->link;
  bool partial = connection->current != nullptr || link.line_used > 0 || link.head_bytes > 0 ||
                 link.state != kStateStart;
  if (connection->timed_out || connection->finished || !partial) {
    if (RAS1_Sync(epb) & RAS1_DETAIL)
      RAS1_Printf(epb, line, "idle connection closed, %s\n", connection->peer);
    return AbandonConnection(epb, line, connection, QWB1_STC_TIMEOUT);
  }
  connection->timed_out = true;
  RefuseConnection(epb, line, connection, QWB1_STC_TIMEOUT);
}

// Takes the first slot off the connection when it is done (connection lock held).
void PopFinishedSlots(Connection* connection) {
  while (ResponseSlot* slot = connection->slots) {
    // Only a request that has ended lets go of its place: its request still points at it.
    if (!slot->ended || slot->first != nullptr) break;
    connection->slots = slot->next;
    if (connection->slots == nullptr) connection->slots_last = nullptr;
    --connection->open_requests;
    delete slot;
  }
}

// The answer to a request the intake refused is out, but its peer may still be sending the
// rest of that request. Closed now, the socket would answer those bytes with a reset, which
// can reach the peer before it reads the answer: a client still sending sees only that its
// send failed. The output is ended instead, and what the peer sends is read and dropped
// until it closes (as it does once it reads the answer) or the linger time has passed,
// however much it goes on sending.
void Linger(Connection* connection) {
  connection->linger_until = MonotonicMilliseconds() + kLingerSeconds * 1000;
  if (QTR1_EndOutput(connection->link.transport) == QTR1_STC_OK) return;
  {
    BlockLock lock(connection->lock);
    connection->link.flags |= kLinkClosed;
  }
  QTR1_Abandon(connection->link.transport);
}

// Sends the queued buffers in order until none is left, the peer stops taking bytes, or the
// connection closes. Only the connection's sender runs it (see SendQueued).
void SendPass(ServerBlock* block, Connection* connection) {
  RAS1_DECLARE("QWB");
  uint32_t completed = 0;
  for (;;) {
    OutputItem* item = nullptr;
    {
      BlockLock lock(connection->lock);
      PopFinishedSlots(connection);
      if (connection->slots) item = connection->slots->first;
    }
    if (item == nullptr || (connection->link.flags & kLinkClosed)) break;
    QTR1_buffer_t* buffer = item->buffer;
    uint32_t sent = 0;
    QTR1_stc_t status = QTR1_SendStream(connection->link.transport, buffer->data + connection->sent,
                                        buffer->length - connection->sent, &sent);
    if (status == QTR1_STC_NOTREADY) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "notready, %s, acb=%p\n", connection->peer, static_cast<void*>(connection));
      break;
    }
    if (status != QTR1_STC_OK) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "send-error, %s, status=%08lX\n", connection->peer,
                    static_cast<unsigned long>(status));
      {
        BlockLock lock(connection->lock);
        connection->link.flags |= kLinkClosed | kLinkCloseAfter;
      }
      QTR1_Abandon(connection->link.transport);
      if (completed) FreeConnection(connection, completed);
      FreeConnection(connection, 0);
      return;
    }
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_OUTPUT)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "sent, %s, acb=%p, length=%lu of %lu\n", connection->peer,
                  static_cast<void*>(connection), static_cast<unsigned long>(sent),
                  static_cast<unsigned long>(buffer->length - connection->sent));
    connection->sent += sent;
    connection->last_progress = MonotonicSeconds();
    {
      BlockLock lock(connection->lock);
      connection->queued_bytes -= sent;
      connection->slots->bytes -= sent;
    }
    if (connection->sent < buffer->length) continue;
    connection->sent = 0;
    bool close = false;
    bool linger = false;
    {
      BlockLock lock(connection->lock);
      ResponseSlot* slot = connection->slots;
      slot->first = item->next;
      if (slot->first == nullptr) slot->last = nullptr;
      --connection->queued;
      if (item->last) {
        // A response given up with its peer (FreeConnection with 0) has let go of its use.
        if (connection->pending) {
          --connection->pending;
          ++completed;
        }
        if (item->close && item->linger) {
          linger = true;
        } else if (item->close) {
          connection->link.flags |= kLinkClosed;
          close = true;
        }
      }
    }
    QTR1_FreeBuffer(buffer);
    delete item;
    if (linger) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "linger, %s\n", connection->peer);
      Linger(connection);
      break;
    }
    if (close) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW) RAS1_Printf(&RAS1__EPB_, __LINE__, "close, %s\n", connection->peer);
      QTR1_Abandon(connection->link.transport);
      break;
    }
  }
  {
    BlockLock lock(connection->lock);
    PopFinishedSlots(connection);
  }
  MaybeResume(block, connection);
  if (completed) FreeConnection(connection, completed);
}

// One thread at a time sends a connection's output: the outbound manager or the thread
// that finished a response. Whoever finds another sending leaves it a note to look again,
// so that output queued meanwhile is not left behind. The caller holds a use.
void SendQueued(ServerBlock* block, Connection* connection) {
  {
    BlockLock lock(connection->lock);
    if (connection->sending) {
      connection->send_again = true;
      return;
    }
    connection->sending = true;
  }
  for (;;) {
    SendPass(block, connection);
    BlockLock lock(connection->lock);
    if (!connection->send_again) {
      connection->sending = false;
      return;
    }
    connection->send_again = false;
  }
}

// Output that may go out at once: sent by the calling thread when the outbound manager
// has nothing waiting (no thread switch for it), else queued for the manager.
void SendOrQueue(ServerBlock* block, Connection* connection, QTR1_buffer_t* first) {
  if (!QueueEmpty(block->outbound)) return QueueOutput(block, connection, first);
  {
    BlockLock lock(connection->lock);
    ++connection->uses;
  }
  SendQueued(block, connection);
  FreeConnection(connection, 1);
}

}  // namespace

std::string PeerHost(QTR1_ccb_t* circuit, uint32_t* port) {
  char text[256];
  uint32_t length = sizeof text - 1;
  uint32_t number = 0;
  if (QTR1_AddressToString(circuit->address, circuit->address_length, text, &length, &number) !=
      QTR1_STC_OK)
    return "unknown";
  std::string_view view(text, length);
  size_t hash = view.find('#');
  if (hash != std::string_view::npos) view.remove_prefix(hash + 1);
  if (port) *port = number;
  return std::string(view);
}

Connection* NewConnection(ServerBlock* block, Listener* listener, QTR1_ccb_t* circuit) {
  auto* connection = new (std::nothrow) Connection{};
  if (connection == nullptr) return nullptr;
  connection->link.transport = circuit;
  connection->link.entity_limit = Base()->entity_limit;
  connection->link.flags |= kLinkBudgeted;
  connection->link.entity_share = Base()->connection_entity_share;
  connection->listener = listener;
  connection->last_progress = MonotonicSeconds();
  connection->last_input_ms = MonotonicMilliseconds();
  {
    BlockLock lock(&block->lock);
    connection->lock = &block->connection_locks[block->connection_counter++ % 8];
  }
  connection->uses = 1;
  uint32_t port = 0;
  connection->host = PeerHost(circuit, &port);
  if (connection->host != "unknown") {
    snprintf(connection->peer, sizeof connection->peer, "%.*s:%lu",
             static_cast<int>(connection->host.size()), connection->host.data(),
             static_cast<unsigned long>(port));
    connection->loopback = connection->host.rfind("127.", 0) == 0 || connection->host == "::1";
  } else {
    snprintf(connection->peer, sizeof connection->peer, "unknown:unknown");
  }
  connection->network = PeerNetwork(connection->host);
  connection->link.network_share = Base()->network_entity_share;
  connection->link.make_entity_room = MakeEntityRoom;
  connection->link.owner = connection;
  std::lock_guard<std::mutex> hold(block->open_lock);
  // The address's connections share one count of the entity bytes they hold, and the
  // network's another.
  connection->host_share = JoinEntityShare(&block->entity_shares, connection->host);
  connection->link.party_held = &connection->host_share->held;
  connection->network_share = JoinEntityShare(&block->network_entity_shares, connection->network);
  connection->link.network_held = &connection->network_share->held;
  connection->older = block->open_connections;
  if (connection->older) connection->older->newer = connection;
  block->open_connections = connection;
  connection->counted = true;
  ++block->open_count;
  ++block->open_by_host[connection->host];
  ++block->open_by_network[connection->network];
  return connection;
}

namespace {

// The connection stops counting against the limits (open_lock held).
void ReleaseSlot(ServerBlock* block, Connection* connection) {
  if (!connection->counted) return;
  connection->counted = false;
  --block->open_count;
  auto host = block->open_by_host.find(connection->host);
  if (host != block->open_by_host.end() && --host->second == 0) block->open_by_host.erase(host);
  auto network = block->open_by_network.find(connection->network);
  if (network != block->open_by_network.end() && --network->second == 0)
    block->open_by_network.erase(network);
}

uint32_t CountOf(const std::map<std::string, uint32_t>& counts, const std::string& key) {
  auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

// Of the open connections that may go (nothing in service, no output waiting), the one that
// makes room for a newcomer: of the party that holds the most beyond what the newcomer's
// party would hold after it came in (excess_of gives that excess for a connection's party, 0
// when its party holds no more, or the connection is not one to go), the one that sent the
// least in the last seconds (a connection between requests or in a head sends no entity; one
// in an entity the bytes of its rate's window), the one silent the longest on a tie. Null
// when none may go (open_lock held).
template <typename ExcessOf>
Connection* LeastLately(ServerBlock* block, ExcessOf excess_of) {
  const int64_t now = MonotonicSeconds();
  const int window = static_cast<int>(Base()->body_rate_window);
  Connection* chosen = nullptr;
  uint64_t chosen_excess = 0;
  uint64_t chosen_recent = 0;
  int64_t chosen_input = 0;
  for (Connection* connection = block->open_connections; connection;
       connection = connection->older) {
    const uint64_t excess = excess_of(connection);
    if (excess == 0) continue;
    uint64_t recent = connection->body_started != 0 ? connection->body_rate.Recent(now, window) : 0;
    int64_t input = connection->last_input_ms;
    if (chosen && (excess < chosen_excess ||
                   (excess == chosen_excess &&
                    (recent > chosen_recent || (recent == chosen_recent && input > chosen_input)))))
      continue;
    BlockLock lock(connection->lock);
    if (connection->uses == 0 || connection->abandoned || (connection->link.flags & kLinkClosed) ||
        connection->in_service || connection->queued)
      continue;
    chosen = connection;
    chosen_excess = excess;
    chosen_recent = recent;
    chosen_input = input;
  }
  return chosen;
}

// The connection that makes room for a newcomer from host in network: one of the party that
// holds the most connections beside the newcomer's (the address holding the most within the
// newcomer's network, else the network holding the most), so that a party that churns its
// own connections pushes out only its own. It must hold more than the newcomer's party would
// after the swap, or the swap gains nothing. An entity that keeps up its minimum rate may so
// still go for a newcomer, or entities coming slowly from many parties could hold every slot
// until their deadline (open_lock held).
Connection* ShedCandidate(ServerBlock* block, const std::string& host, const std::string& network,
                          bool within_network) {
  const uint32_t host_after = CountOf(block->open_by_host, host) + 1;
  const uint32_t network_after = CountOf(block->open_by_network, network) + 1;
  return LeastLately(block, [&](const Connection* connection) -> uint64_t {
    if (!connection->counted) return 0;
    const bool same_network = connection->network == network;
    if (within_network && !same_network) return 0;
    const uint32_t held = same_network ? CountOf(block->open_by_host, connection->host)
                                       : CountOf(block->open_by_network, connection->network);
    const uint32_t after = same_network ? host_after : network_after;
    return held > after ? held - after : 0;
  });
}

// The entity that makes room in the full entity budget for bytes of the newcomer's: one
// being read, of the party that holds the most entity bytes beside the newcomer's (the
// address holding the most within the newcomer's network, else the network holding the
// most), more than the newcomer's party holds with the bytes (its shares have taken them
// already), and of that party the one that sent the least of late, as for connections
// (open_lock held).
Connection* EntityShedCandidate(ServerBlock* block, const Connection* newcomer) {
  const uint64_t host_after = newcomer->host_share->held;
  const uint64_t network_after = newcomer->network_share->held;
  return LeastLately(block, [&](const Connection* connection) -> uint64_t {
    if (connection == newcomer || connection->body_started == 0 ||
        connection->link.entity_held == 0 || connection->host_share == nullptr)
      return 0;
    const bool same_network = connection->network == newcomer->network;
    const uint64_t held =
        same_network ? connection->host_share->held.load() : connection->network_share->held.load();
    const uint64_t after = same_network ? host_after : network_after;
    return held > after ? held - after : 0;
  });
}

bool MakeEntityRoom(Link* link, uint64_t bytes) {
  RAS1_DECLARE("QWB");
  ServerBlock* block = Server();
  auto* newcomer = static_cast<Connection*>(link->owner);
  Connection* shed = nullptr;
  {
    std::lock_guard<std::mutex> hold(block->open_lock);
    if (newcomer == nullptr || newcomer->host_share == nullptr) return false;
    shed = EntityShedCandidate(block, newcomer);
    if (shed == nullptr) return false;
    BlockLock lock(shed->lock);
    ++shed->uses;
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "entity of %s shed for %llu bytes from %s\n", shed->peer,
                static_cast<unsigned long long>(bytes), newcomer->peer);
  // Entities are read by the inbound manager alone, which is reading the newcomer's: the
  // shed one's bytes go back now, and it is answered 503 and read no further.
  shed->body_started = 0;
  LinkDropEntity(&shed->link);
  RefuseConnection(&RAS1__EPB_, __LINE__, shed, QWB1_STC_RESOURCEUNAVAILABLE);
  FreeConnection(shed, 1);
  return true;
}

EntityShare* JoinEntityShare(EntityShares* shares, const std::string& party) {
  std::unique_ptr<EntityShare>& share = (*shares)[party];
  if (!share) share = std::make_unique<EntityShare>();
  ++share->connections;
  return share.get();
}

void LeaveEntityShare(EntityShares* shares, const std::string& party, EntityShare** share) {
  if (*share != nullptr && --(*share)->connections == 0) shares->erase(party);
  *share = nullptr;
}

}  // namespace

bool AdmitConnection(ServerBlock* block, const std::string& host, bool* shared) {
  RAS1_DECLARE("QWB");
  BaseBlock* base = Base();
  std::string network = PeerNetwork(host);
  Connection* shed = nullptr;
  {
    std::lock_guard<std::mutex> hold(block->open_lock);
    *shared = CountOf(block->open_by_host, host) >= base->peer_connection_limit;
    if (*shared) return false;
    bool network_full = CountOf(block->open_by_network, network) >= base->prefix_connection_limit;
    if (!network_full && block->open_count < base->connection_limit) return true;
    // Room in a full network is made within it, so that its connections do not push out
    // those of others.
    shed = ShedCandidate(block, host, network, network_full);
    if (shed == nullptr) return false;
    ReleaseSlot(block, shed);
    BlockLock lock(shed->lock);
    ++shed->uses;
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "connection %s shed for one from %s\n", shed->peer,
                host.c_str());
  if (Queue(block->inbound, shed, nullptr, kInboundShed) != QWB1_STC_OK) FreeConnection(shed, 1);
  return true;
}

std::string PeerNetwork(const std::string& host) {
  // An IPv6 peer is named "ip6.tcp:(address)".
  std::string address = host;
  size_t open = host.find('(');
  if (open != std::string::npos && host.back() == ')')
    address = host.substr(open + 1, host.size() - open - 2);
  in_addr v4{};
  in6_addr v6{};
  const uint8_t* ipv4 = nullptr;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    ipv4 = reinterpret_cast<const uint8_t*>(&v4);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      ipv4 = v6.s6_addr + 12;
    } else {
      in6_addr prefix{};
      memcpy(prefix.s6_addr, v6.s6_addr, 8);
      char text[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, &prefix, text, sizeof text);
      return std::string(text) + "/64";
    }
  } else {
    return host;
  }
  char text[32];
  snprintf(text, sizeof text, "%u.%u.%u.0/24", ipv4[0], ipv4[1], ipv4[2]);
  return text;
}

int64_t MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

namespace {

// Whether the entity of the connection, read for elapsed milliseconds, has passed its
// deadline or fallen below the rate it must keep after the grace time: on average until the
// rate's window has passed as well, then over the window's last seconds.
bool EntityLate(const BaseBlock* base, const Connection* connection, int64_t elapsed, int64_t now) {
  if (elapsed >= int64_t{base->body_timeout} * 1000) return true;
  int64_t rated = elapsed - int64_t{base->body_grace} * 1000;
  if (!base->body_min_rate || rated <= 0) return false;
  const int64_t window = base->body_rate_window;
  if (rated < window * 1000)
    return connection->body_bytes * 1000 <
           uint64_t{base->body_min_rate} * static_cast<uint64_t>(rated);
  return connection->body_rate.Recent(now, static_cast<int>(window)) <
         uint64_t{base->body_min_rate} * static_cast<uint64_t>(window);
}

}  // namespace

void SweepIdleConnections(ServerBlock* block) {
  int64_t now = MonotonicSeconds();
  int64_t now_ms = MonotonicMilliseconds();
  BaseBlock* base = Base();
  int64_t limit = base->idle_timeout;
  int64_t head_limit = base->head_timeout;
  std::vector<Connection*> idle;
  {
    std::lock_guard<std::mutex> hold(block->open_lock);
    for (Connection* connection = block->open_connections; connection; connection = connection->older) {
      // In milliseconds: whole seconds would cut a head up to a second before its time.
      int64_t head_started = connection->head_started;
      bool head_late = head_started != 0 && now_ms - head_started >= head_limit * 1000;
      int64_t body_started = connection->body_started;
      bool body_late =
          body_started != 0 && EntityLate(base, connection, now_ms - body_started, now);
      // A connection that lingers has its own deadline, whatever its peer sends.
      int64_t linger_until = connection->linger_until;
      bool linger_over = linger_until != 0 && now_ms >= linger_until;
      if (linger_until != 0 && !linger_over) continue;
      if (!linger_over && now - connection->last_progress < limit && !head_late && !body_late)
        continue;
      BlockLock lock(connection->lock);
      if (connection->abandoned || (connection->link.flags & kLinkClosed)) continue;
      // A request being served is bounded by its service, not by the peer; a head or an
      // entity being read is the peer's, whatever else the connection does.
      if (connection->in_service && !head_late && !body_late && !linger_over) continue;
      ++connection->uses;
      idle.push_back(connection);
    }
  }
  for (Connection* connection : idle) {
    connection->last_progress = now;
    connection->head_started = 0;
    connection->body_started = 0;
    if (Queue(block->inbound, connection, nullptr, kInboundTimeOut) != QWB1_STC_OK) FreeConnection(connection, 1);
  }
}

void FreeConnection(Connection* connection, uint32_t count) {
  RAS1_DECLARE("QWB");
  bool last = false;
  {
    BlockLock lock(connection->lock);
    if (count == 0) {
      connection->abandoned = true;
      count = connection->pending;
      connection->pending = 0;
    }
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "free-conn, %s, acb=%p, pending=%lu, quant=%lu, inuse=%lu\n",
                  connection->peer, static_cast<void*>(connection), static_cast<unsigned long>(connection->pending),
                  static_cast<unsigned long>(count), static_cast<unsigned long>(connection->uses));
    connection->uses = connection->uses > count ? connection->uses - count : 0;
    last = connection->uses == 0;
  }
  if (!last) return;
  while (ResponseSlot* slot = connection->slots) {
    connection->slots = slot->next;
    while (OutputItem* item = slot->first) {
      slot->first = item->next;
      QTR1_FreeBuffer(item->buffer);
      delete item;
    }
    delete slot;
  }
  ServerBlock* block = Server();
  {
    std::lock_guard<std::mutex> hold(block->open_lock);
    if (connection->older) connection->older->newer = connection->newer;
    if (connection->newer) {
      connection->newer->older = connection->older;
    } else {
      block->open_connections = connection->older;
    }
    ReleaseSlot(block, connection);
    // What the link still holds goes back to the address's and the network's shares, which
    // go with their last connection.
    if (connection->host_share != nullptr) {
      GiveEntityShare(&connection->link, connection->link.entity_held);
      connection->link.party_held = nullptr;
      connection->link.network_held = nullptr;
      LeaveEntityShare(&block->entity_shares, connection->host, &connection->host_share);
      LeaveEntityShare(&block->network_entity_shares, connection->network,
                       &connection->network_share);
    }
  }
  FreeParked(connection);
  QTR1_Drop(connection->link.transport);
  LinkReset(&connection->link);
  delete connection;
}

void HandleInbound(QueueArea* area, QueueElement* element) {
  RAS1_DECLARE("QWB");
  auto* block = static_cast<ServerBlock*>(area->context);
  auto* connection = static_cast<Connection*>(element->context);
  auto* buffer = static_cast<QTR1_buffer_t*>(element->data);
  if (buffer == nullptr && element->parameter == kInboundResume) {
    ResumeInput(block, connection);
    FreeConnection(connection, 1);
    return;
  }
  if (buffer == nullptr && element->parameter == kInboundTimeOut) {
    TimeOut(&RAS1__EPB_, __LINE__, connection);
    FreeConnection(connection, 1);
    return;
  }
  if (buffer == nullptr && element->parameter == kInboundShed) {
    AbandonConnection(&RAS1__EPB_, __LINE__, connection, QWB1_STC_RESOURCEUNAVAILABLE);
    FreeConnection(connection, 1);
    return;
  }
  if (buffer == nullptr) {
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "flush-conn, %s\n", connection->peer);
    if (connection->current && connection->link.state != kStateStart) {
      Request* request = connection->current;
      connection->current = nullptr;
      EndRequest(block, request);
    }
    FreeParked(connection);
    Queue(block->outbound, connection, nullptr, element->parameter);
    return;
  }
  TakeInput(block, connection, buffer);
}

void InboundQueueManager(QueueArea* area) {
  QueueElement* element = nullptr;
  while (Dequeue(area, &element, 0) == 1) HandleInbound(area, element);
}

void OutboundQueueManager(QueueArea* area) {
  auto* block = static_cast<ServerBlock*>(area->context);
  QueueElement* element = nullptr;
  while (Dequeue(area, &element, 0) == 1) {
    auto* connection = static_cast<Connection*>(element->context);
    if (element->parameter == 1) {
      // The peer is gone: responses still waiting for it are given up with it.
      FreeConnection(connection, 0);
      FreeConnection(connection, 1);
    } else {
      SendQueued(block, connection);
      FreeConnection(connection, 1);  // the element's own use
    }
  }
}

void QueueOutput(ServerBlock* block, Connection* connection, QTR1_buffer_t* first) {
  {
    BlockLock lock(connection->lock);
    ++connection->uses;
  }
  if (Queue(block->outbound, connection, first, 0) != QWB1_STC_OK) FreeConnection(connection, 1);
}

QWB1_stc_t ServerFlush(Message* message, QTR1_buffer_t* buffer, bool last, void* context) {
  RAS1_DECLARE("QWB");
  auto* block = static_cast<ServerBlock*>(context);
  auto* request = static_cast<Request*>(message->owner);
  Connection* connection = request->connection;
  auto* item = new (std::nothrow) OutputItem{nullptr, buffer, last, last && Closing(message)};
  if (item == nullptr) {
    QTR1_FreeBuffer(buffer);
    return QWB_CODE(QWB1_STC_NOMEMORY);
  }
  bool send_now = false;
  {
    BlockLock lock(connection->lock);
    if (!(request->flags & kReqFirstOutput)) {
      if (connection->abandoned) {
        delete item;
        QTR1_FreeBuffer(buffer);
        return QWB_QUIET_CODE(QWB1_STC_CONNECTIONABANDONED);
      }
      request->flags |= kReqFirstOutput;
      ++connection->pending;
      ++connection->uses;
    }
    ResponseSlot* slot = request->slot;
    bool was_empty = slot->first == nullptr;
    if (slot->last) {
      slot->last->next = item;
    } else {
      slot->first = item;
    }
    slot->last = item;
    slot->bytes += buffer->length;
    ++connection->queued;
    connection->queued_bytes += buffer->length;
    // Only the oldest response is being sent; the others wait their turn.
    send_now = was_empty && slot == connection->slots;
  }
  if (send_now) SendOrQueue(block, connection, buffer);
  // A service thread waits while its response has more output waiting than the peer may
  // hold, so that a peer that reads slowly or not at all does not make the server buffer
  // the whole response. The intake's own answers are small and never wait.
  if (request->flags & kReqInService) return WaitForReader(request);
  return QWB1_STC_OK;
}

QWB1_stc_t WaitForReader(Request* request) {
  RAS1_DECLARE("QWB");
  BaseBlock* base = Base();
  Connection* connection = request->connection;
  ResponseSlot* slot = request->slot;
  // A peer that reads slowly holds this thread, not the queue behind it; past the area's
  // wait limit the wait goes on all the same (the idle time-out bounds it).
  std::optional<OutsideWait> wait;
  for (;;) {
    {
      BlockLock lock(connection->lock);
      if (connection->abandoned || (connection->link.flags & kLinkClosed))
        return QWB_QUIET_CODE(QWB1_STC_CONNECTIONABANDONED);
      if (slot->bytes < base->output_limit) return QWB1_STC_OK;
    }
    if (MonotonicSeconds() - connection->last_progress > static_cast<int64_t>(base->idle_timeout)) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "peer reads nothing, closed, %s\n", connection->peer);
      {
        BlockLock lock(connection->lock);
        connection->link.flags |= kLinkClosed;
      }
      QTR1_Abandon(connection->link.transport);
      return QWB_QUIET_CODE(QWB1_STC_CONNECTIONABANDONED);
    }
    // A callback already waiting outside (QWB1_BeginWait) has left its place once.
    if (!wait && !(request->flags & kReqOutsideWait))
      wait.emplace(request->target ? request->target->server->area : nullptr);
    BSS1_MilliSleep(5);
  }
}

QTR1_buffer_t* FirstQueued(Connection* connection) {
  ResponseSlot* slot = connection->slots;
  return slot && slot->first ? slot->first->buffer : nullptr;
}

void EndResponseSlot(Request* request) {
  ResponseSlot* slot = request->slot;
  if (slot == nullptr) return;
  request->slot = nullptr;
  Connection* connection = request->connection;
  bool send_now = false;
  {
    BlockLock lock(connection->lock);
    slot->ended = true;
    if (slot == connection->slots) {
      PopFinishedSlots(connection);
      send_now = FirstQueued(connection) != nullptr;
    }
  }
  if (send_now) SendOrQueue(Server(), connection, nullptr);
  MaybeResume(Server(), connection);
}

QWB1_stc_t ServerTransferExit(Message* message, void* context) {
  auto* block = static_cast<ServerBlock*>(context);
  auto* request = static_cast<Request*>(message->owner);
  auto sent = [&](uint32_t code) { return message->headers_sent[code / 8] & (1u << (code % 8)); };
  if (!sent(QWB1_HDR_LASTMODIFIED) && !sent(QWB1_HDR_EXPIRES) && !sent(QWB1_HDR_PRAGMA) &&
      !sent(QWB1_HDR_CACHECONTROL)) {
    PutHeadLine(message, {"Pragma: no-cache"});
    PutHeadLine(message, {"Cache-Control: no-cache"});
  }
  Session* session = request->session;
  if (session == nullptr) return QWB1_STC_OK;
  const std::string& name = block->cookie_name;
  int n = static_cast<int>(name.size());
  if (request->flags & kReqSessionDeleted) {
    {
      BlockLock lock(&block->lock);
      block->sessions_by_token.erase(session->token);
    }
    RES1_Destroy(session->handle);
    if (session->cookie_level == 4) QWB0_Printf(message, "Set-Cookie: %.*s0; HttpOnly\n", n, name.data());
    return QWB1_STC_OK;
  }
  const std::string& path = session->server->root->name;
  int p = static_cast<int>(path.size());
  switch (session->cookie_level) {
    case 0:
      QWB0_Printf(message, "Set-Cookie: %.*sa%s; HttpOnly\n", n, name.data(), session->token);
      QWB0_Printf(message, "Set-Cookie: %.*sb%s; Version=1; HttpOnly\n", n, name.data(), session->token);
      QWB0_Printf(message, "Set-Cookie: %.*sc%s; Version=1; Path=/%.*s; HttpOnly\n", n, name.data(),
                  session->token, p, path.data());
      QWB0_Printf(message, "Set-Cookie2: %.*sd%s; Version=1; Path=/%.*s; HttpOnly\n", n, name.data(),
                  session->token, p, path.data());
      break;
    case 1:
      QWB0_Printf(message, "Set-Cookie: %.*s%s; HttpOnly\n", n, name.data(), session->token);
      break;
    case 2:
      QWB0_Printf(message, "Set-Cookie: %.*s%s; Version=1; HttpOnly\n", n, name.data(), session->token);
      break;
    default:
      break;
  }
  return QWB1_STC_OK;
}

}  // namespace qwb
