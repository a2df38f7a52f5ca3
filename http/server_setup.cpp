// Building the server block: settings, listeners, transport keywords, manager queues, the
// root server "qwb" with its built-in services, the configuration file, the threads and the
// console command. Set-up never fails the process: a step that fails leaves its feature off.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "client.h"
#include "qfn/crf1.h"
#include "server_block.h"
#include "settings_table.h"
#include "status_table.h"

namespace qwb {
namespace {

QTR1_stc_t ConsoleControl(uint16_t, void*, const QTR1_keyvalue_t* value, void* user) {
  auto* block = static_cast<ServerBlock*>(user);
  if (value->type == QTR1_VALUE_YES) {
    block->state &= ~(kConsoleUnregistered | kConsoleUnpublished);
  } else if (value->type == QTR1_VALUE_NO) {
    block->state |= kConsoleUnregistered | kConsoleUnpublished;
  } else if (value->type == QTR1_VALUE_TEXT && value->text_length == 1 &&
             (value->text[0] == 'U' || value->text[0] == 'u')) {
    block->state &= ~kConsoleUnregistered;
    block->state |= kConsoleUnpublished;
  } else {
    return QTR1_STC_SYNTAXERROR;
  }
  return QTR1_STC_OK;
}

QTR1_stc_t ServerControl(uint16_t, void*, const QTR1_keyvalue_t* value, void* user) {
  auto* block = static_cast<ServerBlock*>(user);
  if (value->type == QTR1_VALUE_NO) {
    block->state |= kServerDisabled;
  } else if (value->type != QTR1_VALUE_YES) {
    return QTR1_STC_SYNTAXERROR;
  }
  return QTR1_STC_OK;
}

QTR1_stc_t SetMaxAge(uint16_t, void*, const QTR1_keyvalue_t* value, void* user) {
  if (value->type != QTR1_VALUE_NUMBER) return QTR1_STC_SYNTAXERROR;
  static_cast<ServerBlock*>(user)->max_age = value->first ? value->first : 300;
  return QTR1_STC_OK;
}

QTR1_stc_t SetThreads(uint16_t, void*, const QTR1_keyvalue_t* value, void* user) {
  if (value->type != QTR1_VALUE_NUMBER) return QTR1_STC_SYNTAXERROR;
  static_cast<ServerBlock*>(user)->concurrency = value->first ? value->first : 8;
  return QTR1_STC_OK;
}

std::string FirstToken(const char* text) {
  if (text == nullptr) return std::string();
  const char* cursor = text;
  size_t remaining = strlen(text);
  const char* token = nullptr;
  size_t length = 0;
  if (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) != 0) return std::string();
  return std::string(token, length);
}

// The text after the first "#" (or, without one, after the first ":") of an address text.
std::string HostPart(const char* text, uint32_t length) {
  std::string_view view(text, length);
  size_t at = view.find('#');
  if (at == std::string_view::npos) at = view.find(':');
  return std::string(at == std::string_view::npos ? view : view.substr(at + 1));
}

void BuildListeners(ServerBlock* block) {
  RAS1_DECLARE("QWB");
  BaseBlock* base = Base();
  Listener** tail = &block->listeners;
  for (const ListenRow& row : base->db.listens) {
    if (row.protseq == 0 || block->listener_count >= kMaxListeners) continue;
    QTR1_queryprotseq_t record{};
    record.length = sizeof record;
    if (QTR1_QueryProtseq(row.protseq, &record, sizeof record) != QTR1_STC_OK || record.interfaces == 0)
      continue;
    char name[32];
    uint32_t name_length = sizeof name - 1;
    if (QTR1_ProtseqToString(row.protseq, name, &name_length) != QTR1_STC_OK) continue;
    name[name_length < sizeof name ? name_length : sizeof name - 1] = '\0';

    std::string host = row.host;
    uint8_t address[128];
    uint32_t address_length = sizeof address;
    std::string bare = host;
    if (!bare.empty() && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    if (QTR1_StringToAddress(row.protseq, bare.c_str(), static_cast<uint32_t>(bare.size()), 0, address,
                             &address_length) != QTR1_STC_OK) {
      char text[256];
      uint32_t text_length = sizeof text - 1;
      uint32_t port = 0;
      if (record.address_length == 0 ||
          QTR1_AddressToString(record.address, record.address_length, text, &text_length, &port) !=
              QTR1_STC_OK)
        continue;
      host = HostPart(text, text_length);
    }
    auto* listener = new (std::nothrow) Listener{};
    if (listener == nullptr) continue;
    listener->row = &row;
    snprintf(listener->protseq_name, sizeof listener->protseq_name, "%s", name);
    snprintf(listener->scheme, sizeof listener->scheme, "%s", row.scheme);
    snprintf(listener->host, sizeof listener->host, "%s", host.c_str());
    listener->well_known = row.https ? base->https_port : base->http_port;
    char url[300];
    snprintf(url, sizeof url, "%s://%s:%u/qwb/directory", row.scheme, host.c_str(), listener->well_known);
    listener->directory_url = url;
    if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_ERROR | RAS1_REPORT)) == (RAS1_ERROR | RAS1_REPORT))
      RAS1_Printf(&RAS1__EPB_, __LINE__, "local URL for %s: \"%s\"\n", name, url);
    listener->index = block->listener_count++;
    *tail = listener;
    tail = &listener->next;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "sdbListens=%u\n", block->listener_count);
  }
}

void ReadConfiguration(ServerBlock* block) {
  RAS1_DECLARE("QWB");
  const char* file_name = QWB1_ConfigurationFile();
  PRM1_File* file = nullptr;
  if (PRM1_OpenFile(&file, file_name) != 0) return;
  bool traced = RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR;
  char line[4096];
  unsigned number = 0;
  while (PRM1_ReadFile(file, line, sizeof line) == 0) {
    ++number;
    const char* cursor = line;
    size_t remaining = strlen(line);
    const char* token = nullptr;
    size_t length = 0;
    if (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) != 0) {
      if (traced) RAS1_Printf(&RAS1__EPB_, __LINE__, "Syntax error in %s(%u)\n", file_name, number);
      continue;
    }
    std::string_view statement(token, length);
    bool filetype = SameText(statement, "filetype");
    bool publish = SameText(statement, "publish");
    if (!filetype && !publish) {
      if (traced)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Invalid statement type in %s(%u): %.*s\n", file_name, number,
                    static_cast<int>(length), token);
      continue;
    }
    if (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) != 0) {
      if (traced) RAS1_Printf(&RAS1__EPB_, __LINE__, "Syntax error in %s(%u)\n", file_name, number);
      continue;
    }
    if (filetype) {
      uint32_t media = 0;
      if (QWB1_ConvertMedia(&media, token, static_cast<uint32_t>(length)) != QWB1_STC_OK) {
        if (traced)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "Invalid media type in %s(%u): %.*s\n", file_name, number,
                      static_cast<int>(length), token);
        continue;
      }
      while (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) == 0)
        AddFileType(block, media, std::string_view(token, length));
    } else {
      std::string_view path(token, length);
      while (remaining > 0 && (*cursor == ' ' || *cursor == '\t')) {
        ++cursor;
        --remaining;
      }
      Publish(block, std::string_view(), path, std::string_view(cursor, remaining), true);
    }
  }
  PRM1_CloseFile(file);
}

int StatusCommand(const char*, BSS1_Format* output, const CRF1_Record*) {
  ServerBlock* block = Server();
  BaseBlock* base = Base();
  BSS1_PrintFormat(output, "%16s: %.*s\n%16s: %u.%u\n%16s: %lu\n%16s: %lu\n%16s: %lu\n", "Driver",
                   static_cast<int>(strlen(base->version)), base->version, "Revision", base->major,
                   base->minor, "HTTP Endpoint", static_cast<unsigned long>(base->http_port),
                   "HTTPS Endpoint", static_cast<unsigned long>(base->https_port), "Line limit",
                   static_cast<unsigned long>(base->line_limit));
  // The counters change under each area's mutex; they are copied under it and printed after.
  struct AreaCounters {
    const char* name;
    const void* area;
    uint32_t queued, highest_queued, active, highest_active, threads, allowed;
  };
  std::vector<AreaCounters> counters;
  {
    BlockLock lock(&block->lock);
    for (QueueArea* area = block->areas; area; area = area->next) {
      qth::pthread_mutex_lock(&area->mutex);
      counters.push_back(AreaCounters{area->name, area, area->queued, area->highest_queued,
                                      area->active, area->highest_active, area->threads,
                                      area->allowed});
      qth::pthread_mutex_unlock(&area->mutex);
    }
  }
  for (const AreaCounters& area : counters)
    BSS1_PrintFormat(output, "%16s: Backlog(%u/%u), Active(%u/%u), Threads(%u/%u) TQA(%p)\n",
                     area.name, area.queued, area.highest_queued, area.active, area.highest_active,
                     area.threads, area.allowed, area.area);
  return 0;
}

void BuildServer(void* raw) {
  RAS1_DECLARE("QWB");
  Base();
  auto* block = new (raw) ServerBlock{};
  BSS1_InitializeLock(&block->lock);
  for (BSS1_Lock& lock : block->connection_locks) BSS1_InitializeLock(&lock);

  if (RES1_Register(&block->server_class, DropServer, "QWBS_scb_t", 10) != 0 &&
      (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to register server class\n");
  if (RES1_Register(&block->session_class, DropSession, "QWBS_sib_t", 10) != 0 &&
      (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to register session class\n");

  // 1. The two clients of the block.
  if (NewClientRecord(&block->update_client, kNoVersion, nullptr, 0) == QWB1_STC_OK)
    block->update_client->options |= QWB1_OPTION_CLOSE;
  if (NewClientRecord(&block->proxy_client, kNoVersion, nullptr, 0) == QWB1_STC_OK) {
    block->proxy_client->options &= ~QWB1_OPTION_CLOSE;
    // An upstream that answers nothing holds a server thread only this long.
    block->proxy_client->timeout = Base()->proxy_timeout;
  }

  // 2. The service-point name.
  char name[129] = "";
  BSS1_Info(BSS1_INFO_SVCPT, name, sizeof name);
  block->service_point = name[0] ? name : "*unavailable";
  if (const char* own = qfn::ReadSetting(settings::kServicePoint); own && strlen(own) < 128)
    block->service_point = own;

  // 3. Defaults.
  block->concurrency = 8;
  block->cookie_name = "QWB1_session_t=";
  block->home = FirstToken(qfn::ReadSetting(settings::kHome));
  if (block->home.empty()) block->home = ".";
  if (block->home.size() > 1 && (block->home.back() == '/' || block->home.back() == '\\'))
    block->home.pop_back();
  block->max_age = 3600;

  BlockLock lock(&block->lock);
  // 4. The stack size of the service threads.
  uint32_t stack = static_cast<uint32_t>(qfn::ReadSetting(settings::kThreadStackSize));
  stack = stack > 128 ? (stack + 63) / 64 * 64 : 128;
  block->stack_size = stack * 2048;

  // 5. Listeners; 6. keywords.
  BuildListeners(block);
  QTR1_ConfigKeyword(0, "http_console", ConsoleControl, QTR1_KEYWORD_RAW, block);
  QTR1_ConfigKeyword(0, "http_server", ServerControl, QTR1_KEYWORD_RAW, block);
  QTR1_ConfigKeyword(0, "http_maxage", SetMaxAge, QTR1_KEYWORD_RAW, block);
  QTR1_ConfigKeyword(0, "http_concurrency", SetThreads, QTR1_KEYWORD_RAW, block);

  // 7. Without a listener there is no server.
  if (block->listener_count == 0) block->state |= kServerDisabled;
  if (block->state & kServerDisabled) return;

  // 8. Thread attributes (every service thread gets the stack of step 4) and the block's
  // mutex and condition.
  int error = qth::pthread_attr_init(&block->attributes);
  if (error == 0) error = qth::pthread_attr_setdetachstate(&block->attributes, qth::kDetached);
  if (error == 0) error = qth::pthread_attr_setstacksize(&block->attributes, block->stack_size);
  if (error != 0) {
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to initialize thread attribute: %d\n", error);
    return;
  }
  if (qth::pthread_mutex_init(&block->mutex, nullptr) != 0) {
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to initialize mutex: %d\n", errno);
    return;
  }
  if (qth::pthread_cond_init(&block->condition, nullptr) != 0) {
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to initialize condition variable: %d\n", errno);
    return;
  }

  // 9. Manager queues (the lock is released around them: areas link themselves in).
  BSS1_ReleaseLock(&block->lock);
  bool made = InitArea(block, &block->inbound, InboundQueueManager, block, 1, "'Inbound'",
                       &block->attributes) == QWB1_STC_OK &&
              InitArea(block, &block->outbound, OutboundQueueManager, block, 1, "'Outbound'",
                       &block->attributes) == QWB1_STC_OK &&
              InitArea(block, &block->listen, ListenQueueManager, block, 1, "'Listen'",
                       &block->attributes) == QWB1_STC_OK &&
              InitArea(block, &block->directory, DirectoryQueueManager, block, 1, "'Directory'",
                       &block->attributes) == QWB1_STC_OK;
  BSS1_GetLock(&block->lock);
  if (!made) return;

  // 10. The root server and its services.
  BSS1_ReleaseLock(&block->lock);
  ServerObject* root = nullptr;
  QWB1_stc_t status = NewServer(block, &root, "qwb", IndexServer, nullptr, block->max_age, nullptr, false);
  BSS1_GetLock(&block->lock);
  if (status != QWB1_STC_OK) return;
  block->root = root;
  ServiceEntry* entry = nullptr;
  if (!(block->state & kConsoleUnregistered)) {
    RegisterService(block, root, &entry, &root->services, "console", ConsoleServer, nullptr);
    if (!(block->state & kConsoleUnpublished) && entry)
      Publish(block, std::string_view(), "/" + entry->full_path,
              "Helmora Sarvik Monitoring Service Console", true);
  }
  RegisterService(block, root, &entry, &root->services, "lib", FileServer, nullptr);
  RegisterService(block, root, &entry, &root->services, "directory", DirectoryServer, nullptr);
  RegisterService(block, root, &entry, &root->services, "index", IndexServer, nullptr);

  // 11. File types; 12. the configuration file.
  AddBuiltinFileTypes(block);
  ReadConfiguration(block);

  // 13. Set-up complete: every area gets its threads.
  block->state |= kServerSetUp;
  for (QueueArea* area = block->areas; area; area = area->next) {
    qth::pthread_mutex_lock(&area->mutex);
    if (area->allowed == 0) area->allowed = block->concurrency;
    qth::pthread_mutex_unlock(&area->mutex);
    Spawn(area);
  }

  // 14. The console command.
  CRF1_Command* command = nullptr;
  if (CRF1_Register(&command, 0, block, "http", 0, "HTTP Server Management", 0) == 0)
    CRF1_Subcommand(command, StatusCommand, block, "status", 0, "HTTP server state", 0);
}

}  // namespace

// At process end: the layer's threads stop before the transport below them goes away.
void EndServer(void* raw) {
  auto* block = static_cast<ServerBlock*>(raw);
  if (!(block->state & kServerSetUp) || (block->state & kServerStopping)) return;
  block->state |= kServerStopping;
  if (QTR1_server_t* transport = block->transport) QTR1_ServerCancel(transport);
  for (int i = 0; i < 200 && block->listen_running; ++i) BSS1_MilliSleep(10);
  QueueArea* areas[] = {block->listen, block->directory, block->inbound, block->outbound};
  for (QueueArea* area : areas)
    if (area) StopArea(area);
  for (QueueArea* area : areas) {
    for (int i = 0; area && i < 100; ++i) {
      qth::pthread_mutex_lock(&area->mutex);
      uint32_t threads = area->threads;
      qth::pthread_mutex_unlock(&area->mutex);
      if (threads == 0) break;
      BSS1_MilliSleep(10);
    }
  }
}

namespace {
BSS1_Descriptor server_descriptor = {sizeof(ServerBlock), BuildServer, EndServer, 0, nullptr};

}  // namespace

ServerBlock* Server() {
  // Acquire pairs with the builder's release: the block is whole once its address shows.
  if (void* block =
          std::atomic_ref<void*>(server_descriptor.address).load(std::memory_order_acquire))
    return static_cast<ServerBlock*>(block);
  return static_cast<ServerBlock*>(BSS1_ResolveProcess(&server_descriptor, __FILE__, __LINE__));
}

}  // namespace qwb

extern "C" void QWB1_Initialize(void) { qwb::Server(); }

extern "C" const char* QWB1_ConfigurationFile(void) {
  return qfn::ReadSetting(qwb::settings::kConfig);
}
