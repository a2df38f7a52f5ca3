// A process with the HTTP layer up, for tests that drive it from outside (curl, a second
// host). It prints "listen <protocol sequence> <port> <well-known port> <role>" per listener and
// "ready", then serves until its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/bss1.h"
#include "qwb/qwb.h"
#include "server_block.h"

namespace {

// /demo/echo: the request entity back, as text/plain.
QWB1_stc_t Echo(QWB1_session_t* request) {
  std::string body;
  if (QWB1_OpenEntity(request, nullptr, nullptr) == QWB1_STC_OK) {
    char piece[512];
    for (;;) {
      uint32_t length = sizeof piece;
      if (QWB1_Get(request, piece, &length) != QWB1_STC_OK) break;
      body.append(piece, length);
    }
  }
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, static_cast<uint32_t>(body.size()));
  if (!body.empty()) QWB1_Put(request, body.data(), static_cast<uint32_t>(body.size()));
  return QWB1_STC_OK;
}

// /demo/count: a session counting the requests made in it.
QWB1_stc_t Count(QWB1_session_t* request) {
  uintptr_t count = request->session_value + 1;
  QWB1_NewSession(request, count);
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, 0);
  QWB1_Printf(request, "count=%lu\n", static_cast<unsigned long>(count));
  return QWB1_STC_OK;
}

// /demo/slow: answers after a while, so that later requests finish first.
QWB1_stc_t Slow(QWB1_session_t* request) {
  BSS1_MilliSleep(300);
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, 4);
  QWB1_Put(request, "slow", 4);
  return QWB1_STC_OK;
}

// /demo/nothing: returns without responding.
QWB1_stc_t Nothing(QWB1_session_t*) { return QWB1_STC_OK; }

// /demo/cached: sets its own cache control.
QWB1_stc_t Cached(QWB1_session_t* request) {
  QWB1_header_t header{QWB1_HDR_CACHECONTROL, 7, "max-age"};
  QWB1_Response(request, QWB1_STC_OK, 1, &header);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, 0);
  QWB1_Printf(request, "cached\n");
  return QWB1_STC_OK;
}

// /demo/logout: ends the request's session.
QWB1_stc_t Logout(QWB1_session_t* request) {
  QWB1_stc_t status = QWB1_DeleteSession(request);
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, 0);
  QWB1_Printf(request, "logout=%s\n", status == QWB1_STC_OK ? "ok" : "none");
  return QWB1_STC_OK;
}

// /demo/template: a page from a template with every kind of reference.
QWB1_stc_t Template(QWB1_session_t* request) {
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  return qwb::GenerateHTML(request,
                           "[&nosuch.item;][&test.hello;][&sysenv.QWB_SERVICEPOINT;][&qwb.servicepoint;]"
                           "[&JQBLD.JQBLD_INFO_TARGET;][&bss1info.BSS1_INFO_OSTYPE;][&test;] & no end");
}

}  // namespace

int main(int argc, char** argv) {
  BSS1_Main(&argc, argv, "qwb_test_host");
  QWB1_Initialize();
  QWB1_server_t server = 0;
  if (QWB1_New(&server, "demo", nullptr, nullptr, 0, nullptr) == QWB1_STC_OK) {
    QWB1_Register(server, "echo", Echo, nullptr);
    QWB1_Register(server, "count", Count, nullptr);
    QWB1_Register(server, "nothing", Nothing, nullptr);
    QWB1_Register(server, "cached", Cached, nullptr);
    QWB1_Register(server, "logout", Logout, nullptr);
    QWB1_Register(server, "slow", Slow, nullptr);
    QWB1_Register(server, "template", Template, nullptr);
    QWB1_Publish(server, "echo", 0, "Echo service", 0);
    qth::pthread_t thread = 0;
    qth::pthread_create_6201(&thread, nullptr, [](void* handle) -> void* {
      QWB1_Listen(static_cast<QWB1_server_t>(reinterpret_cast<uintptr_t>(handle)), 4);
      return nullptr;
    }, reinterpret_cast<void*>(static_cast<uintptr_t>(server)));
  }
  qwb::ServerBlock* block = qwb::Server();
  // Wait until every listener has its own port and its election is decided. The listen
  // thread fills in the ports, then sets the listening flag: the ports are read only once
  // the flag shows.
  for (int i = 0; i < 500; ++i) {
    bool ready = (block->state.load() & qwb::kServerListening) && block->listeners != nullptr;
    for (qwb::Listener* listener = ready ? block->listeners : nullptr; listener;
         listener = listener->next)
      if (listener->endpoint == 0) ready = false;
    if (ready) break;
    BSS1_MilliSleep(10);
  }
  BSS1_MilliSleep(200);
  for (qwb::Listener* listener = block->listeners; listener; listener = listener->next)
    printf("listen %s %u %u %s\n", listener->protseq_name, listener->endpoint, listener->well_known,
           (listener->flags & qwb::kListenerSecondary) ? "secondary" : "primary");
  printf("ready\n");
  fflush(stdout);
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  fflush(stdout);
  _exit(0);
}
