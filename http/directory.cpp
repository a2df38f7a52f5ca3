// Service points and the per-host directory: publishing, listening on our own ports, the
// election for each well-known port, the listen thread, and the updates that secondaries
// send to the primary.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>
#include <cstdlib>

#include "client.h"
#include "server_block.h"
#include "status_table.h"

namespace qwb {
namespace {

constexpr uint32_t kElectionRetries = 20;
constexpr uint32_t kRetrySeconds = 60;

// Binds the listener's protocol sequence on port (0: any); the port bound, or 0.
uint32_t AddListener(ServerBlock* block, Listener* listener, uint32_t port) {
  RAS1_DECLARE("QWB");
  uint8_t address[128];
  uint32_t length = sizeof address;
  if (QTR1_ServerBind(block->transport, listener->row->protseq, port, listener, address, &length) !=
      QTR1_STC_OK)
    return 0;
  uint32_t bound = 0;
  if (length == 0 || QTR1_ExtractEndpoint(address, length, &bound) != QTR1_STC_OK) bound = port;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_STATE)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "listening: %s.%s:%u\n", listener->protseq_name, listener->scheme, bound);
  return bound;
}

// Marks a circuit given up at its accept: the listen thread keeps a use of it until its
// close is announced, so that it is released (and its socket closed) in the next pass.
const char kRefusedCircuit = 0;

// Gives up a circuit that gets no connection block; with a status first when told.
void RefuseCircuit(QTR1_ccb_t* circuit, bool answer) {
  static const char kRefusal[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 1\r\n\r\n";
  uint32_t sent = 0;
  if (answer) QTR1_SendStream(circuit, kRefusal, sizeof kRefusal - 1, &sent);
  QTR1_Use(circuit);
  circuit->user_context = const_cast<char*>(&kRefusedCircuit);
  QTR1_Abandon(circuit);
}

}  // namespace

QTR1_stc_t ListenPass(ServerBlock* block, uint32_t* backoff) {
  RAS1_DECLARE("QWB");
  uint32_t count = 0;
  QTR1_event_t* events = nullptr;
  QTR1_stc_t status = QTR1_ServerListen(block->transport, 0, &count, &events, 0);
  if (status == QTR1_STC_OPERATIONCANCELLED || status == QTR1_STC_SERVERNOTBOUND) return status;
  for (uint32_t i = 0; i < count; ++i) {
    QTR1_event_t& event = events[i];
    auto* listener = static_cast<Listener*>(event.binding_context);
    uint32_t kind = event.kind;
    if (kind == QTR1_EVENT_CLOSED) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "directory server unavailable: %s.%s:%u\n",
                    listener->protseq_name, listener->scheme, listener->well_known);
      Queue(block->listen, nullptr, listener, 1);
    } else if (kind == QTR1_EVENT_CALLREADY) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "directory server available: %s.%s:%u\n",
                    listener->protseq_name, listener->scheme, listener->well_known);
      Queue(block->directory, nullptr, listener, 0);
    } else if (kind == QTR1_EVENT_ACCEPT) {
      bool shared = false;
      std::string host = PeerHost(event.circuit);
      if (!AdmitConnection(block, host, &shared)) {
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
          if (shared) {
            RAS1_Printf(&RAS1__EPB_, __LINE__, "connection refused, %s holds its share of %u\n",
                        host.c_str(), Base()->peer_connection_limit);
          } else {
            RAS1_Printf(&RAS1__EPB_, __LINE__, "connection refused, limit %u reached\n",
                        Base()->connection_limit);
          }
        }
        RefuseCircuit(event.circuit, true);
        continue;
      }
      Connection* connection = NewConnection(block, listener, event.circuit);
      if (connection == nullptr) {
        RefuseCircuit(event.circuit, false);
        continue;
      }
      QTR1_Use(event.circuit);
      event.circuit->user_context = connection;
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "connect, %s, acb=%p, lib=%p\n", connection->peer,
                    static_cast<void*>(connection), static_cast<void*>(listener));
    } else if (kind == QTR1_EVENT_ACCEPTCLOSED) {
      if (event.buffer == &kRefusedCircuit) {
        QTR1_Drop(event.circuit);
        continue;
      }
      auto* connection = static_cast<Connection*>(event.buffer);
      if (connection == nullptr) continue;
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "disconnect, %s, acb=%p\n", connection->peer,
                    static_cast<void*>(connection));
      HandOver(block->inbound, HandleInbound, connection, nullptr, 1);
    } else if (kind & (QTR1_EVENT_RECEIVE | QTR1_EVENT_SENDREADY)) {
      auto* connection =
          event.circuit ? static_cast<Connection*>(event.circuit->user_context) : nullptr;
      if (connection == nullptr || (connection->link.flags & kLinkClosed)) continue;
      if (kind & QTR1_EVENT_SENDREADY) {
        QTR1_buffer_t* first = nullptr;
        {
          BlockLock lock(connection->lock);
          first = FirstQueued(connection);
        }
        if (first) QueueOutput(block, connection, first);
      }
      if ((kind & QTR1_EVENT_RECEIVE) && event.buffer) {
        auto* buffer = static_cast<QTR1_buffer_t*>(event.buffer);
        QTR1_UseBuffer(buffer);
        HandOver(block->inbound, HandleInbound, connection, buffer, 0);
      }
    }
  }
  // A failed pass (no descriptor left for an accept, no memory) keeps the listener: the
  // pass is tried again after a short wait, while idle connections time out.
  if (status != QTR1_STC_OK && status != QTR1_STC_NOTREADY) {
    *backoff = *backoff ? (*backoff * 2 > 1000 ? 1000 : *backoff * 2) : 20;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "listen failed, status=%08lX, retry in %u ms\n",
                  static_cast<unsigned long>(status), *backoff);
    BSS1_MilliSleep(*backoff);
  } else {
    *backoff = 0;
  }
  return status;
}

namespace {

void StartListening(ServerBlock* block) {
  block->pending_elections = 1;
  QTR1_server_t* transport = nullptr;
  if (QTR1_ServerNew(&transport, 1024, 64, 128, 0) != QTR1_STC_OK) return;
  block->transport = transport;
  bool any = false;
  for (Listener* listener = block->listeners; listener; listener = listener->next) {
    listener->endpoint = AddListener(block, listener, 0);
    if (listener->endpoint) {
      any = true;
      Queue(block->listen, nullptr, listener, 1);
    }
  }
  if (!any) {
    QTR1_ServerDelete(block->transport.exchange(nullptr));
    return;
  }
  if (!StartListenRole(block)) {
    QTR1_ServerDelete(block->transport.exchange(nullptr));
    return;
  }
  block->state |= kServerListening;
  --block->pending_elections;
}

void Elect(ServerBlock* block, Listener* listener, BlockLock& lock) {
  RAS1_DECLARE("QWB");
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "directory election: %s.%s:%u\n", listener->protseq_name,
                listener->scheme, listener->well_known);
  // At process end no new call starts: one would hold this thread past the end's wait.
  if (block->transport == nullptr || (block->state & kServerStopping)) return;
  if (AddListener(block, listener, listener->well_known) != 0) {
    Queue(block->directory, nullptr, listener, 1);
    return;
  }
  UriRecord uri;
  bool called =
      InterpretURI(&uri, listener->directory_url, 0, block->update_client, 0, true) == QWB1_STC_OK;
  if (called) {
    // The call connects to the primary (with a TLS handshake on a secure listener): the
    // block is not held meanwhile. The transport and the listener stay, as only this
    // thread ends the listening.
    QTR1_server_t* transport = block->transport;
    lock.Release();
    called = QTR1_ServerCall(transport, uri.address, uri.address_length, listener, nullptr) ==
             QTR1_STC_OK;
    lock.Acquire();
  }
  if (called) {
    listener->retries = 0;
    return;
  }
  if (++listener->retries < kElectionRetries) {
    listener->flags |= kListenerRetry;
    ++block->pending_elections;
  } else if (RAS1_Sync(&RAS1__EPB_) & RAS1_STATE) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Port sharing unavailable: %s.%s:%u\n", listener->protseq_name,
                listener->scheme, listener->well_known);
  }
}

void EndListening(ServerBlock* block) {
  RAS1_DECLARE("QWB");
  for (Listener* listener = block->listeners; listener; listener = listener->next) {
    if (!listener->endpoint) continue;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "end listen: %s.%s:%u\n", listener->protseq_name, listener->scheme,
                  listener->endpoint);
    listener->endpoint = 0;
  }
  if (QTR1_server_t* transport = block->transport.exchange(nullptr)) QTR1_ServerDelete(transport);
  block->state &= ~kServerListening;
  block->pending_elections = 1;
}

// Appends one service's group to an update form.
QWB1_stc_t UpdatePrimary(Listener* listener, PublishedService* service, QWB1_activity_t activity,
                         uint32_t action) {
  RAS1_DECLARE("QWB");
  const std::string& name = service->point->name;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "primary directory update\n%16s: %.*s\n%16s: %u\n%16s: %.*s\n%16s: %lu\n%16s: \"%.*s\"\n",
                "Svcpt", static_cast<int>(name.size()), name.data(), "Action", action, "Service",
                static_cast<int>(service->path.size()), service->path.data(), "Endpoint",
                static_cast<unsigned long>(listener->endpoint), "Description",
                static_cast<int>(service->description.size()), service->description.data());
  char endpoint[16], act[16];
  snprintf(endpoint, sizeof endpoint, "%lu", static_cast<unsigned long>(listener->endpoint));
  snprintf(act, sizeof act, "%u", action);
  QWB1_stc_t status = QWB1_EncodeEntity(activity, "n", 1, name.data(), static_cast<uint32_t>(name.size()));
  if (status == QWB1_STC_OK)
    status = QWB1_EncodeEntity(activity, "e", 1, endpoint, static_cast<uint32_t>(strlen(endpoint)));
  if (status == QWB1_STC_OK && !service->description.empty())
    status = QWB1_EncodeEntity(activity, "d", 1, service->description.data(),
                               static_cast<uint32_t>(service->description.size()));
  if (status == QWB1_STC_OK) status = QWB1_EncodeEntity(activity, "a", 1, act, static_cast<uint32_t>(strlen(act)));
  if (status == QWB1_STC_OK)
    status = QWB1_EncodeEntity(activity, "s", 1, service->path.data(), static_cast<uint32_t>(service->path.size()));
  return status;
}

QWB1_activity_t OpenUpdate(ServerBlock* block, Listener* listener) {
  QWB1_activity_t activity = nullptr;
  if (QWB1_NewActivity(block->update_client, &activity, listener->directory_url.data(),
                       static_cast<uint32_t>(listener->directory_url.size()), QWB1_METHOD_POST, 0,
                       nullptr) != QWB1_STC_OK)
    return nullptr;
  return activity;
}

void SendUpdate(QWB1_activity_t activity) {
  QWB1_headers_t* response = nullptr;
  QWB1_RequestActivity(activity, &response);
  QWB1_DeleteActivity(activity);
}

}  // namespace

ServicePoint* Publish(ServerBlock* block, std::string_view point_name, std::string_view path,
                      std::string_view description, bool local) {
  RAS1_DECLARE("QWB");
  std::string name = point_name.empty() ? block->service_point : std::string(point_name);
  ServicePoint* point = nullptr;
  for (ServicePoint* each = block->points; each; each = each->next)
    if (each->name == name) {
      point = each;
      break;
    }
  if (point == nullptr) {
    point = new (std::nothrow) ServicePoint{};
    if (point == nullptr) return nullptr;
    point->name = name;
    point->flags = local ? kPointLocal : 0;
    point->next = block->points;
    block->points = point;
  }
  if (path.empty()) return point;
  auto* service = new (std::nothrow) PublishedService{};
  if (service == nullptr) return point;
  service->point = point;
  service->description = std::string(description);
  service->path = path.front() == '/' ? std::string(path) : "/" + std::string(path);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "publishing %p/%p\n%16s: %.*s\n%16s: %.*s\n%16s: \"%.*s\"\n",
                static_cast<void*>(point), static_cast<void*>(service), "Svcpt",
                static_cast<int>(name.size()), name.data(), "Service",
                static_cast<int>(service->path.size()), service->path.data(), "Description",
                static_cast<int>(service->description.size()), service->description.data());
  PublishedService* replaced = nullptr;
  PublishedService** link = &point->services;
  while (*link && (*link)->path != service->path) link = &(*link)->next;
  if (*link) {
    replaced = *link;
    *link = replaced->next;
  }
  bool inserted = !service->description.empty();
  if (inserted) {
    service->next = *link;
    *link = service;
  }
  if ((point->flags & kPointLocal) && block->directory) {
    if (replaced) Queue(block->directory, replaced, nullptr, 1);
    Queue(block->directory, service, nullptr, inserted ? 0 : 1);
  } else {
    delete replaced;
    if (!inserted) delete service;
  }
  return point;
}

void ListenQueueManager(QueueArea* area) {
  auto* block = static_cast<ServerBlock*>(area->context);
  QueueElement* element = nullptr;
  bool first = true;
  // Elections are retried a while after the last piece of work; idle connections are
  // looked at every second.
  int64_t election_due = 0;
  for (;;) {
    int result = -1;
    if (!first) result = Dequeue(area, &element, 1);
    if (result == 0) break;
    int64_t now = MonotonicSeconds();
    if (first) {
      first = false;
    } else if (result < 0) {
      SweepIdleConnections(block);
      if (!block->pending_elections) continue;
      if (election_due == 0) election_due = now + kRetrySeconds;
      if (now < election_due) continue;
      election_due = 0;
    } else if (block->pending_elections) {
      election_due = now + kRetrySeconds;
    }
    ServerObject* removed = nullptr;
    {
      BlockLock lock(&block->lock);
      if (result < 0) {
        if (block->state & kServerListening) {
          block->pending_elections = 0;
          for (Listener* listener = block->listeners; listener; listener = listener->next)
            if ((listener->flags & kListenerRetry) && listener->endpoint) {
              listener->flags &= ~kListenerRetry;
              Queue(area, nullptr, listener, 1);
            }
        } else {
          StartListening(block);
        }
      } else if (element->context) {
        if (element->parameter == 1) removed = static_cast<ServerObject*>(element->context);
      } else if (element->data) {
        Elect(block, static_cast<Listener*>(element->data), lock);
      } else {
        EndListening(block);
      }
    }
    if (removed) DeleteServer(removed);
  }
}

void DirectoryQueueManager(QueueArea* area) {
  RAS1_DECLARE("QWB");
  auto* block = static_cast<ServerBlock*>(area->context);
  QueueElement* element = nullptr;
  while (Dequeue(area, &element, 0) == 1) {
    if (element->context) {
      auto* service = static_cast<PublishedService*>(element->context);
      std::vector<Listener*> targets;
      {
        BlockLock lock(&block->lock);
        for (Listener* listener = block->listeners; listener; listener = listener->next)
          if ((listener->flags & kListenerSecondary) && listener->endpoint) targets.push_back(listener);
      }
      for (Listener* listener : targets) {
        QWB1_activity_t activity = OpenUpdate(block, listener);
        if (activity == nullptr) continue;
        UpdatePrimary(listener, service, activity, element->parameter);
        SendUpdate(activity);
      }
      if (element->parameter == 1) delete service;
      continue;
    }
    auto* listener = static_cast<Listener*>(element->data);
    if (element->parameter == 1) {
      listener->flags &= ~kListenerSecondary;
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "primary server: %s.%s:%u\n", listener->protseq_name,
                    listener->scheme, listener->well_known);
      continue;
    }
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "secondary server: %s.%s:%u\n", listener->protseq_name,
                  listener->scheme, listener->well_known);
    listener->flags |= kListenerSecondary;
    // One update carrying every published service of every local service point.
    std::vector<PublishedService> copies;
    {
      BlockLock lock(&block->lock);
      for (ServicePoint* point = block->points; point; point = point->next)
        if (point->flags & kPointLocal)
          for (PublishedService* service = point->services; service; service = service->next)
            copies.push_back(*service);
    }
    if (copies.empty()) continue;
    QWB1_activity_t activity = OpenUpdate(block, listener);
    if (activity == nullptr) continue;
    for (PublishedService& service : copies)
      if (UpdatePrimary(listener, &service, activity, 0) != QWB1_STC_OK) break;
    SendUpdate(activity);
  }
}

QWB1_stc_t DirectoryServer(QWB1_session_t* record) {
  RAS1_DECLARE("QWB");
  Request* request = RequestOf(record);
  ServerBlock* block = Server();
  QWB1_stc_t status = QWB1_STC_OK;
  // The directory is shared by the processes of this host only.
  if (!request->connection->loopback) {
    status = QWB1_STC_FORBIDDEN;
  } else {
    status = QWB1_OpenEntity(record, nullptr, nullptr);
  }
  char name[256];
  char value[1024];
  std::string point, description;
  uint32_t endpoint = 0;
  while (status == QWB1_STC_OK) {
    uint32_t name_length = sizeof name - 1, value_length = sizeof value - 1;
    status = QWB1_DecodeEntity(record, name, &name_length, value, &value_length);
    if (status != QWB1_STC_OK) break;
    std::string_view text(value, value_length);
    switch (name_length ? name[0] : 0) {
      case 'd': description = std::string(text); break;
      case 'e': endpoint = static_cast<uint32_t>(strtoul(std::string(text).c_str(), nullptr, 10)); break;
      case 'n': point = std::string(text); break;
      case 's': {
        if (!text.empty() && text.front() == '/') text.remove_prefix(1);
        if (text.empty()) break;
        Listener* listener = request->connection->listener;
        if (!point.empty() && endpoint > 0 && endpoint < 65536) {
          BlockLock lock(&block->lock);
          ServicePoint* target = nullptr;
          for (ServicePoint* each = block->points; each; each = each->next)
            if (each->name == point) target = each;
          // Another process may not speak for this one's own service points.
          if (target == nullptr || !(target->flags & kPointLocal)) {
            target = Publish(block, point, text, description, false);
            if (target && listener) target->endpoints[listener->index] = endpoint;
          }
        }
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "service '//%.*s/%.*s' at %s.%s:%u\n", static_cast<int>(point.size()),
                      point.data(), static_cast<int>(text.size()), text.data(),
                      listener ? listener->protseq_name : "", listener ? listener->scheme : "", endpoint);
        description.clear();
        break;
      }
      default:
        break;
    }
  }
  if (status == QWB1_STC_ENDOFDATA) status = QWB1_STC_OK;
  Respond(request, status, 0, nullptr);
  return status;
}

}  // namespace qwb
