// Serving requests on a server's threads: the request queue manager, responses, the error
// page, the end of a request, and sessions.
#include <sys/random.h>

#include <cstring>
#include <ctime>
#include <new>

#include "server_block.h"
#include "status_table.h"

namespace qwb {
namespace {

// Statuses answered without an entity by definition.
bool BodylessStatus(uint32_t http) { return (http >= 100 && http < 200) || http == 204 || http == 304; }

void ExpireSessions(ServerObject* object) {
  RAS1_DECLARE("QWB");
  Session* expired = nullptr;
  qth::pthread_mutex_lock(&object->area->mutex);
  for (Session** link = &object->sessions; *link;) {
    Session* session = *link;
    if (session->used) {
      session->used = false;
      link = &session->next;
    } else {
      *link = session->next;
      session->next = expired;
      expired = session;
    }
  }
  qth::pthread_mutex_unlock(&object->area->mutex);
  while (Session* session = expired) {
    expired = session->next;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Session %lu timed out\n", static_cast<unsigned long>(session->handle));
    {
      BlockLock lock(&object->block->lock);
      object->block->sessions_by_token.erase(session->token);
    }
    RES1_Destroy(session->handle);
  }
}

void ServeRequest(ServiceEntry* entry, Request* request) {
  RAS1_DECLARE("QWB");
  std::string_view path;
  StoreGet(&request->message.store, QWB1_HDR_SYS_PATH, 0, &path);
  request->path = std::string(path);
  QWB1_session_t& record = request->record;
  record.path = request->path.c_str();
  record.path_length = static_cast<uint32_t>(request->path.size());
  record.entity_length = request->message.inbound_length;
  record.entity_media = request->message.inbound_media == kNoMedia ? 0 : request->message.inbound_media;
  uint32_t level = RAS1_Sync(&RAS1__EPB_);
  if (level & RAS1_FLOW) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "start-request, %s: arb=%p\n", request->connection->peer,
                static_cast<void*>(request));
    RAS1_Printf(&RAS1__EPB_, __LINE__, "reqHdrCount=%lu, reqEntityLen=%lu, reqEntityType=0x%lX\n",
                static_cast<unsigned long>(request->message.store.count),
                static_cast<unsigned long>(record.entity_length),
                static_cast<unsigned long>(record.entity_media));
  }
  if (entry && entry->callback) {
    record.user_data = entry->user_data;
    QWB1_stc_t status = entry->callback(&record);
    QWB1_EndWait(&record);
    if (request->flags & kReqResponded) {
      Message* message = &request->message;
      if (!(message->flags & kMsgHeadEnded) && message->version != QWB1_VERSION_09) {
        // A response without entity still tells the peer where it ends.
        if (message->transfer_exit) message->transfer_exit(message, message->transfer_context);
        uint32_t http = StatusRowOf(request->status).http;
        if (!(message->flags & kMsgEntityDeclared) && !(message->flags & kMsgHeadRequest) &&
            !BodylessStatus(http))
          QWB0_Printf(message, "Content-Length: 0\n");
        QWB0_EndHeaders(message);
        message->flags |= kMsgHeadEnded;
      }
    } else {
      RejectRequest(request, status ? status : QWB1_STC_NOTIMPLEMENTED);
    }
    if (level & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "end-request, %s, stat=%lX, len=%llu/%llu, arb=%p, sess=%p\n",
                  request->connection->peer, static_cast<unsigned long>(status),
                  static_cast<unsigned long long>(request->message.written),
                  static_cast<unsigned long long>(request->message.declared),
                  static_cast<void*>(request), static_cast<void*>(request->session));
  } else {
    RejectRequest(request, QWB_QUIET_CODE(QWB1_STC_NOTFOUND));
  }
}

}  // namespace

Request* RequestOf(QWB1_handle_t handle) {
  Message* message = MessageOf(handle);
  if (message == nullptr || !(message->flags & kMsgRequest)) return nullptr;
  return static_cast<Request*>(message->owner);
}

void RequestQueueManager(QueueArea* area) {
  RAS1_DECLARE("QWB");
  auto* object = static_cast<ServerObject*>(area->context);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "start-req-server, %.*s, scb=%p\n", static_cast<int>(strlen(area->name)),
                area->name, static_cast<void*>(object));
  QueueElement* element = nullptr;
  for (;;) {
    // Sessions may be made by requests served on the threads that read them, never seen
    // here: a server that keeps sessions looks at them every maximum age all the same.
    uint32_t timeout = object->max_age;
    int result = Dequeue(area, &element, timeout);
    if (result == 0) break;
    if (result < 0) {
      ExpireSessions(object);
      continue;
    }
    auto* request = static_cast<Request*>(element->data);
    ServeRequest(static_cast<ServiceEntry*>(element->context), request);
    EndRequest(object->block, request);
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "stop-req-server, %p\n", static_cast<void*>(object));
}

void ServeNow(ServerBlock* block, Request* request) {
  ServiceEntry* target = request->target;
  QueueArea* area = target->server->area;
  if (!Lend(area)) return QueueToServer(request);
  ServeRequest(target, request);
  EndRequest(block, request);
  Repay(area);
}

void QueueToServer(Request* request) {
  ServiceEntry* target = request->target;
  Queue(target->server->area, target, request, 0);
}

QWB1_stc_t Respond(Request* request, QWB1_stc_t status, uint32_t count, const QWB1_header_t* list) {
  RAS1_DECLARE("QWB");
  if (request->flags & kReqResponded) return QWB_CODE(QWB1_STC_RESPONSEDECLARED);
  request->flags |= kReqResponded;
  Message* message = &request->message;
  message->flags |= kMsgEntityAllowed;
  if (message->version == QWB1_VERSION_09) return QWB1_STC_OK;
  request->status = status;
  const StatusRow& row = StatusRowOf(status);
  // A status without HTTP number goes out as 500, like the error page it stands for.
  uint32_t http = row.http ? row.http : 500;
  BaseBlock* base = Base();
  char date[40];
  GenerateUTS(date, sizeof date, time(nullptr));
  const NamedRow& version = kVersions[message->version];
  char code[24], major[24], minor[24];
  PutHeadLine(message,
              {{version.name, version.length}, " ", Decimal(http, code), " ", ReasonPhrase(http)});
  PutHeadLine(message, {"Server: QWB/", Decimal(base->major, major), ".",
                        Decimal(base->minor, minor), " (", base->version, ")"});
  PutHeadLine(message, {"Date: ", date});
  QWB1_stc_t result = count ? QWB0_SendHeaders(message, count, list) : QWB1_STC_OK;
  if (BodylessStatus(http)) message->flags |= kMsgHeadRequest;  // never an entity after these
  return result;
}

void RejectRequest(Request* request, QWB1_stc_t status) {
  const StatusRow* row = &StatusRowOf(status);
  if (status != 0 && row->http == 0) row = &kStatusRows[kDefaultStatusRow];
  if (Respond(request, row->value, 0, nullptr) != QWB1_STC_OK) return;
  Message* message = &request->message;
  if (message->flags & kMsgHeadRequest) {
    if (QWB0_Entity(message, QWB1_MEDIA_TEXT_HTML, 0) == QWB1_STC_OK) QWB0_Transfer(message);
    return;
  }
  if (QWB0_Entity(message, QWB1_MEDIA_TEXT_HTML, 0) != QWB1_STC_OK) return;
  if (QWB0_Transfer(message) != QWB1_STC_OK) return;
  BaseBlock* base = Base();
  QWB0_Printf(message,
              "<HTML><HEAD><TITLE>Helmora Sarvik Monitoring HTTP Server</TITLE></HEAD><BODY><H1>HTTP "
              "Request Failure</H1>The Helmora Sarvik Monitoring HTTP server was unable to process your "
              "request.<H2>Diagnostic Information</H2><UL><LI>OP Status Code: 0x%08lX<LI>JQ Status Name: %s",
              static_cast<unsigned long>(status), row->name);
  if (row->http) QWB0_Printf(message, "<LI>HTTP Status: %u", row->http);
  if (row->explanation) QWB0_Printf(message, "<LI>Explanation: %s", row->explanation);
  QWB0_Printf(message, "</UL>");
  const QWB0_store_s& store = message->store;
  if (store.count) {
    QWB0_Printf(message, "<H2>Request Details</H2><UL>");
    for (uint32_t i = 0; i < store.count; ++i) {
      const StoreEntry& entry = StoreEntries(&store)[i];
      QWB0_Printf(message, "<LI>%s: ", kHeaders[entry.code].name);
      BSS1_FlushFormat(message->formatter);
      // Credentials and session cookies are not echoed back.
      std::string_view value =
          IsSecretHeader(entry.code) ? std::string_view("(omitted)") : StoreValue(&store, entry);
      QWB0_Put(message, value.data(), static_cast<uint32_t>(value.size()), kPutEscape);
    }
  }
  QWB0_Printf(message,
              "</UL><H2>Server Information</H2><UL><LI>Port: %lu<LI>QWB1 Major Version: %u<LI>QWB1 "
              "Minor Version: %u<LI>QTR1 Major Version: %u<LI>QTR1 Minor Version: %u</UL></BODY></HTML>",
              static_cast<unsigned long>(base->http_port), base->major, base->minor,
              base->transport.level, base->transport.build_number);
}

void EndRequest(ServerBlock* block, Request* request) {
  RAS1_DECLARE("QWB");
  Connection* connection = request->connection;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "arbfree, %s, arb=%p\n", connection->peer, static_cast<void*>(request));
  Message* message = &request->message;
  if (request->flags & kReqResponded) {
    if (message->formatter) BSS1_FlushFormat(message->formatter);
    QWB0_Flush(message, true);
  }
  QWB0_EndActivity(message);
  if (request->flags & kReqInService) {
    BlockLock lock(connection->lock);
    --connection->in_service;
    connection->last_progress = MonotonicSeconds();
  }
  EndResponseSlot(request);
  if (request->session) {
    RES1_Drop(request->session->handle);
    request->session = nullptr;
  }
  FreeConnection(connection, 1);
  BlockLock lock(&block->lock);
  request->next_free = block->free_requests;
  block->free_requests = request;
}

void DropSession(void* raw) {
  RAS1_DECLARE("QWB");
  auto* session = static_cast<Session*>(raw);
  ServerObject* object = session->server;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "drop-session, %.*s, handle=%u, scb=%p, sib=%p\n",
                static_cast<int>(object->root->name.size()), object->root->name.data(), session->handle,
                static_cast<void*>(object), static_cast<void*>(session));
  if (object->session_end) object->session_end(object->root->user_data, session->value);
  delete session;
}

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB1_Response(QWB1_handle_t handle, QWB1_stc_t status, uint32_t count,
                                    const QWB1_header_t* headers) {
  RAS1_FUNCTION("QWB");
  Request* request = RequestOf(handle);
  if (request == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_CLIENTACTIVITY));
  RAS1_RETURN(Respond(request, status, count, headers));
}

extern "C" QWB1_stc_t QWB1_NewSession(QWB1_handle_t handle, uintptr_t value) {
  RAS1_FUNCTION("QWB");
  Request* request = RequestOf(handle);
  if (request == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_CLIENTACTIVITY));
  if (request->message.version == QWB1_VERSION_09) RAS1_RETURN(QWB_CODE(QWB1_STC_SESSIONNOTSUPPORTED));
  ServerObject* object = request->target ? request->target->server : nullptr;
  if (object == nullptr || object->max_age == 0) RAS1_RETURN(QWB_CODE(QWB1_STC_SESSIONDISALLOWED));
  if (request->message.flags & kMsgHeadEnded) RAS1_RETURN(QWB_CODE(QWB1_STC_ENTITYINPROGRESS));
  if (Session* session = request->session) {
    if (object->session_end) object->session_end(object->root->user_data, session->value);
    session->value = value;
    request->record.session_value = value;
    RAS1_RETURN(QWB1_STC_OK);
  }
  auto* session = new (std::nothrow) Session{};
  if (session == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_NOMEMORY));
  uint8_t random[16];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    delete session;
    RAS1_RETURN(QWB_CODE(QWB1_STC_SESSIONRESOURCEUNAVAILABLE));
  }
  for (size_t i = 0; i < sizeof random; ++i) snprintf(session->token + 2 * i, 3, "%02x", random[i]);
  session->server = object;
  session->value = value;
  session->cookie_level = request->connection->cookie_level;
  session->used = true;
  if (RES1_Create(&session->handle, object->block->session_class, object->handle, session) != 0) {
    delete session;
    RAS1_RETURN(QWB_CODE(QWB1_STC_SESSIONRESOURCEUNAVAILABLE));
  }
  {
    BlockLock lock(&object->block->lock);
    object->block->sessions_by_token[session->token] = session->handle;
  }
  qth::pthread_mutex_lock(&object->area->mutex);
  session->next = object->sessions;
  object->sessions = session;
  qth::pthread_mutex_unlock(&object->area->mutex);
  request->session = session;  // holds the creation reference until the request ends
  request->record.session_value = value;
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_BeginWait(QWB1_handle_t handle) {
  RAS1_DECLARE("QWB");
  Request* request = RequestOf(handle);
  if (request == nullptr) return QWB_CODE(QWB1_STC_CLIENTACTIVITY);
  if (request->flags & kReqOutsideWait) return QWB1_STC_OK;
  QueueArea* area = request->target ? request->target->server->area : nullptr;
  if (area == nullptr || !BeginOutsideWait(area))
    return QWB_QUIET_CODE(QWB1_STC_RESOURCEUNAVAILABLE);
  request->flags |= kReqOutsideWait;
  return QWB1_STC_OK;
}

extern "C" QWB1_stc_t QWB1_EndWait(QWB1_handle_t handle) {
  RAS1_DECLARE("QWB");
  Request* request = RequestOf(handle);
  if (request == nullptr) return QWB_CODE(QWB1_STC_CLIENTACTIVITY);
  if (!(request->flags & kReqOutsideWait)) return QWB1_STC_OK;
  request->flags &= ~kReqOutsideWait;
  EndOutsideWait(request->target->server->area);
  return QWB1_STC_OK;
}

extern "C" QWB1_stc_t QWB1_DeleteSession(QWB1_handle_t handle) {
  RAS1_FUNCTION("QWB");
  Request* request = RequestOf(handle);
  if (request == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_CLIENTACTIVITY));
  if (request->flags & kReqSessionDeleted) RAS1_RETURN(QWB1_STC_OK);
  if (request->message.flags & kMsgHeadEnded) RAS1_RETURN(QWB_CODE(QWB1_STC_ENTITYINPROGRESS));
  Session* session = request->session;
  if (session == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_NOSESSION));
  ServerObject* object = session->server;
  qth::pthread_mutex_lock(&object->area->mutex);
  for (Session** link = &object->sessions; *link; link = &(*link)->next)
    if (*link == session) {
      *link = session->next;
      break;
    }
  qth::pthread_mutex_unlock(&object->area->mutex);
  request->flags |= kReqSessionDeleted;
  RAS1_RETURN(QWB1_STC_OK);
}
