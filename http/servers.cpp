// Server objects and their services: creation, registration, look-up, deletion, and the
// exports that work on them.
#include <cstring>
#include <new>

#include "server_block.h"
#include "status_table.h"

namespace qwb {

QWB1_stc_t NewServer(ServerBlock* block, ServerObject** out, std::string_view name,
                     QWB1_callback_t callback, void* user_data, uint32_t max_age,
                     QWB1_session_end_t session_end, bool own_threads) {
  RAS1_DECLARE("QWB");
  *out = nullptr;
  auto* object = new (std::nothrow) ServerObject{};
  if (object == nullptr) return QWB_CODE(QWB1_STC_NOMEMORY);
  object->block = block;
  const qth::pthread_attr_t* attributes = &block->attributes;
  if (own_threads) {
    if (qth::pthread_attr_init(&object->attributes) != 0 ||
        qth::pthread_attr_setdetachstate(&object->attributes, qth::kDetached) != 0 ||
        qth::pthread_attr_setstacksize(&object->attributes, block->stack_size) != 0) {
      delete object;
      return QWB_CODE(QWB1_STC_NOMEMORY);
    }
    object->own_attributes = true;
    attributes = &object->attributes;
  }
  std::string area_name(name);
  QWB1_stc_t status = InitArea(block, &object->area, RequestQueueManager, object, 0,
                               area_name.c_str(), attributes);
  if (status == QWB1_STC_OK) object->area->wait_limit = Base()->wait_limit;
  if (status == QWB1_STC_OK) {
    BlockLock lock(&block->lock);
    ServiceEntry* entry = nullptr;
    status = RegisterService(block, object, &entry, &block->top_level, name, callback, user_data);
    if (status == QWB1_STC_OK) {
      object->max_age = max_age;
      object->session_end = session_end;
      object->next = block->servers;
      block->servers = object;
    }
  }
  if (status != QWB1_STC_OK) {
    if (object->area) {
      BlockLock lock(&block->lock);
      for (QueueArea** link = &block->areas; *link; link = &(*link)->next)
        if (*link == object->area) {
          *link = object->area->next;
          break;
        }
    }
    if (object->area) DestroyArea(object->area);
    if (object->own_attributes) qth::pthread_attr_destroy(&object->attributes);
    delete object;
    return status;
  }
  *out = object;
  return QWB1_STC_OK;
}

QWB1_stc_t RegisterService(ServerBlock* block, ServerObject* object, ServiceEntry** out,
                           ServiceEntry** list, std::string_view text, QWB1_callback_t callback,
                           void* user_data) {
  RAS1_DECLARE("QWB");
  *out = nullptr;
  size_t start = text.find_first_not_of(" \t");
  std::string_view name = start == std::string_view::npos ? std::string_view() : text.substr(start);
  name = name.substr(0, name.find_first_of(" \t"));
  if (name.empty() || name.find('/') != std::string_view::npos) return QWB_CODE(QWB1_STC_BADSERVERNAME);
  ServiceEntry** link = list;
  while (*link && (*link)->name.size() <= name.size()) {
    if (SameText((*link)->name, name)) return QWB_CODE(QWB1_STC_DUPLICATESERVICE);
    link = &(*link)->next;
  }
  auto* entry = new (std::nothrow) ServiceEntry{};
  if (entry == nullptr) return QWB_CODE(QWB1_STC_NOMEMORY);
  entry->server = object;
  entry->callback = callback;
  entry->user_data = user_data;
  entry->name = std::string(name);
  if (object->root) {
    entry->full_path = object->root->name + "/" + entry->name;
  } else {
    object->root = entry;
    entry->full_path = entry->name;
  }
  entry->next = *link;
  *link = entry;
  *out = entry;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "register-service, %.*s, rsb=%p\n",
                static_cast<int>(entry->full_path.size()), entry->full_path.data(),
                static_cast<void*>(entry));
  (void)block;
  return QWB1_STC_OK;
}

QWB1_stc_t LocateService(ServerBlock* block, ServerObject* object, ServiceEntry** out,
                         std::string_view text) {
  RAS1_DECLARE("QWB");
  (void)block;
  *out = nullptr;
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    if (object->root == nullptr) return QWB_CODE(QWB1_STC_SERVICENOTFOUND);
    *out = object->root;
    return QWB1_STC_OK;
  }
  std::string_view name = text.substr(start);
  name = name.substr(0, name.find(' '));
  if (name.find('/') != std::string_view::npos) return QWB_CODE(QWB1_STC_BADSERVERNAME);
  for (ServiceEntry* entry = object->services; entry && entry->name.size() <= name.size();
       entry = entry->next) {
    if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_DETAIL | RAS1_FLOW)) == (RAS1_DETAIL | RAS1_FLOW))
      RAS1_Printf(&RAS1__EPB_, __LINE__, "comparing %u-'%.*s' to %u-'%.*s'\n",
                  static_cast<unsigned>(name.size()), static_cast<int>(name.size()), name.data(),
                  static_cast<unsigned>(entry->name.size()), static_cast<int>(entry->name.size()),
                  entry->name.data());
    if (SameText(entry->name, name)) {
      *out = entry;
      return QWB1_STC_OK;
    }
  }
  return QWB_CODE(QWB1_STC_SERVICENOTFOUND);
}

void DeleteServer(ServerObject* object) {
  ServerBlock* block = object->block;
  // The area's threads end on their own once stopped; wait until the last is gone.
  StopArea(object->area);
  for (;;) {
    qth::pthread_mutex_lock(&object->area->mutex);
    // Threads that serve a request in the area's place count too.
    uint32_t threads = object->area->threads + object->area->lent;
    qth::pthread_mutex_unlock(&object->area->mutex);
    if (threads == 0) break;
    BSS1_MilliSleep(10);
  }
  {
    BlockLock lock(&block->lock);
    for (ServerObject** link = &block->servers; *link; link = &(*link)->next)
      if (*link == object) {
        *link = object->next;
        break;
      }
    for (ServiceEntry** link = &block->top_level; *link; link = &(*link)->next)
      if (*link == object->root) {
        *link = object->root->next;
        break;
      }
    for (QueueArea** link = &block->areas; *link; link = &(*link)->next)
      if (*link == object->area) {
        *link = object->area->next;
        break;
      }
  }
  DestroyArea(object->area);
  while (ServiceEntry* entry = object->services) {
    object->services = entry->next;
    delete entry;
  }
  delete object->root;
  if (object->own_attributes) qth::pthread_attr_destroy(&object->attributes);
  delete object;
}

void DropServer(void* raw) {
  auto* object = static_cast<ServerObject*>(raw);
  Queue(object->block->listen, object, nullptr, 1);
}

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB1_New(QWB1_server_t* handle, const char* name, QWB1_callback_t callback,
                               void* user_data, uint32_t max_age, QWB1_session_end_t session_end) {
  RAS1_FUNCTION("QWB");
  ServerBlock* block = Server();
  {
    BlockLock lock(&block->lock);
    if (!(block->state & kServerSetUp)) RAS1_RETURN(QWB_CODE(QWB1_STC_UNAVAILABLE));
  }
  uint32_t age = max_age == 0 ? block->max_age : max_age == 0xFFFFFFFFu ? 0 : max_age;
  ServerObject* object = nullptr;
  QWB1_stc_t status = NewServer(block, &object, name ? name : "", callback, user_data, age,
                                session_end, true);
  if (status != QWB1_STC_OK) RAS1_RETURN(status);
  RES1_Handle created = 0;
  if (RES1_Create(&created, block->server_class, 0, object) != 0) {
    DeleteServer(object);
    RAS1_RETURN(QWB_CODE(QWB1_STC_NORESOURCE));
  }
  object->handle = created;
  RES1_Drop(created);
  *handle = created;
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_Listen(QWB1_server_t handle, uint32_t threads) {
  RAS1_FUNCTION("QWB");
  ServerBlock* block = Server();
  void* raw = nullptr;
  if (RES1_Use(handle, block->server_class, &raw) != 0) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  auto* object = static_cast<ServerObject*>(raw);
  QueueArea* area = object->area;
  qth::pthread_mutex_lock(&area->mutex);
  if (object->listening) {
    qth::pthread_mutex_unlock(&area->mutex);
    RES1_Drop(handle);
    RAS1_RETURN(QWB_CODE(QWB1_STC_ALREADYLISTENING));
  }
  object->listening = true;
  area->allowed = threads ? threads : block->concurrency;
  ++area->threads;
  qth::pthread_mutex_unlock(&area->mutex);

  RequestQueueManager(area);

  qth::pthread_mutex_lock(&area->mutex);
  area->allowed = 0;
  // Returns once no callback of the server runs any more, on its threads or elsewhere.
  while (area->threads > 1 || area->lent > 0) {
    qth::pthread_cond_broadcast(&area->condition);
    qth::pthread_cond_wait(&area->condition, &area->mutex);
  }
  area->threads = 0;
  qth::pthread_mutex_unlock(&area->mutex);
  RES1_Drop(handle);
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_Delete(QWB1_server_t handle) {
  RAS1_FUNCTION("QWB");
  ServerBlock* block = Server();
  void* raw = nullptr;
  if (RES1_Use(handle, block->server_class, &raw) != 0) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  auto* object = static_cast<ServerObject*>(raw);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "end-server, %s\n", object->area->name);
  StopArea(object->area);
  RES1_Destroy(handle);
  RES1_Drop(handle);
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_Register(QWB1_server_t handle, const char* name, QWB1_callback_t callback,
                                    void* user_data) {
  RAS1_FUNCTION("QWB");
  ServerBlock* block = Server();
  void* raw = nullptr;
  if (RES1_Use(handle, block->server_class, &raw) != 0) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  auto* object = static_cast<ServerObject*>(raw);
  ServiceEntry* entry = nullptr;
  QWB1_stc_t status;
  {
    BlockLock lock(&block->lock);
    status = RegisterService(block, object, &entry, &object->services, name ? name : "", callback,
                             user_data);
  }
  RES1_Drop(handle);
  RAS1_RETURN(status);
}

extern "C" QWB1_stc_t QWB1_PublishService(QWB1_server_t handle, const char* service, uint32_t,
                                          const char* description, uint32_t description_length,
                                          const char* point, uint32_t point_length) {
  RAS1_FUNCTION("QWB");
  ServerBlock* block = Server();
  void* raw = nullptr;
  if (RES1_Use(handle, block->server_class, &raw) != 0) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  auto* object = static_cast<ServerObject*>(raw);
  QWB1_stc_t status;
  {
    BlockLock lock(&block->lock);
    ServiceEntry* entry = nullptr;
    status = LocateService(block, object, &entry, service ? service : "");
    if (status == QWB1_STC_OK) {
      std::string_view text(description ? description : "",
                            description_length ? description_length : (description ? strlen(description) : 0));
      std::string_view name(point ? point : "", point ? (point_length ? point_length : strlen(point)) : 0);
      Publish(block, name, "/" + entry->full_path, text, true);
    }
  }
  RES1_Drop(handle);
  RAS1_RETURN(status);
}

extern "C" QWB1_stc_t QWB1_Publish(QWB1_server_t handle, const char* service, uint32_t ignored,
                                   const char* description, uint32_t description_length) {
  return QWB1_PublishService(handle, service, ignored, description, description_length, nullptr, 0);
}
