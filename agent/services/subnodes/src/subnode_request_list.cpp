// The subnode request list: merging sent batches into the online, offline and delete state,
// sending that state again, and the global list of online names.
#include "qgn/subnode_request_list.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qfn/ras1.h"
#include "qgn/remote_manager.h"
#include "qgn/subnode_request.h"

namespace {

constexpr size_t kNameMax = 32;

// The names of a batch's list, split at blanks and commas; a longer name is cut to the
// 32 characters a subnode name may have.
std::vector<std::string> NamesOf(const char* list) {
  std::vector<std::string> names;
  const char* p = list != nullptr ? list : "";
  while (*p != '\0') {
    p += strspn(p, " ,");
    size_t n = strcspn(p, " ,");
    if (n > 0) names.emplace_back(p, n < kNameMax ? n : kNameMax);
    p += n;
  }
  return names;
}

bool Holds(const SubnodeRequest* batch, const std::string& name) {
  return batch != nullptr && batch->FindEntry(name.c_str()) != nullptr;
}

void AppendIfAbsent(SubnodeRequest* batch, const std::string& name) {
  if (batch != nullptr && !Holds(batch, name)) batch->AppendEntry(name.c_str());
}

void RemoveFrom(SubnodeRequest* batch, const std::string& name) {
  if (batch != nullptr) batch->RemoveEntry(name.c_str());
}

// A copy of a batch, sent after the list's lock is released.
std::unique_ptr<SubnodeRequest> Snapshot(const SubnodeRequest& batch) {
  const char* list = batch.List();
  return std::make_unique<SubnodeRequest>(batch, list, static_cast<int>(strlen(list)));
}

}  // namespace

SubnodeRequestList::SubnodeRequestList()
    : LinkedList([](void* entry) { delete static_cast<SubnodeRequest*>(entry); }) {}

SubnodeRequestList::~SubnodeRequestList() { Clear(); }

void SubnodeRequestList::Update(const SubnodeRequest& batch) {
  RAS1_DECLARE("QGN");
  Vexo_LockMutex guard(&lock_);
  const char kind = batch.Kind()[0];
  SubnodeRequest* target = nullptr;
  if (kind == 'Y') {
    LinkedListIter entries(this);
    while (void* value = entries.Next()) {
      auto* entry = static_cast<SubnodeRequest*>(value);
      if (entry->IsParmEqual(batch)) {
        target = entry;
        break;
      }
    }
    if (target == nullptr) {
      target = new SubnodeRequest();
      target->CopyParm(batch);
      AppendEntry(target);
    }
  }
  for (const std::string& name : NamesOf(batch.List())) {
    switch (kind) {
      case 'Y':
        RAS1_TRACE(RAS1_DETAIL, "Update Y entry for \"%s\"", name.c_str());
        if (!Holds(target, name)) {
          target->AppendEntry(name.c_str());
          AppendIfAbsent(RemoteManager::_globalNodelist, name);
        }
        RemoveFrom(RemoteManager::_offlineRequest, name);
        RemoveFrom(RemoteManager::_deleteRequest, name);
        break;
      case 'N':
        RAS1_TRACE(RAS1_DETAIL, "Update N entry for \"%s\"", name.c_str());
        // The name stays in its online entry: offline is sent after online.
        if (!Holds(RemoteManager::_offlineRequest, name) &&
            !Holds(RemoteManager::_deleteRequest, name)) {
          AppendIfAbsent(RemoteManager::_offlineRequest, name);
          RemoveFrom(RemoteManager::_globalNodelist, name);
        }
        break;
      case 'D': {
        RAS1_TRACE(RAS1_DETAIL, "Update D entry for \"%s\"", name.c_str());
        LinkedListIter entries(this);
        while (void* value = entries.Next()) RemoveFrom(static_cast<SubnodeRequest*>(value), name);
        RemoveFrom(RemoteManager::_offlineRequest, name);
        AppendIfAbsent(RemoteManager::_deleteRequest, name);
        RemoveFrom(RemoteManager::_globalNodelist, name);
        break;
      }
      default:
        return;
    }
  }
}

int SubnodeRequestList::ResendStatus(RemoteManager* manager) {
  RAS1_DECLARE("QGN");
  // The batches are copied under the lock and sent without it, so that an Update meanwhile
  // neither waits for the server nor changes a list while it is being sent.
  std::vector<std::unique_ptr<SubnodeRequest>> online;
  std::unique_ptr<SubnodeRequest> offline;
  std::unique_ptr<SubnodeRequest> deleted;
  {
    Vexo_LockMutex guard(&lock_);
    LinkedListIter entries(this);
    while (void* value = entries.Next()) online.push_back(Snapshot(*static_cast<SubnodeRequest*>(value)));
    if (RemoteManager::_offlineRequest != nullptr) {
      RemoteManager::_offlineRequest->Kind("N");
      offline = Snapshot(*RemoteManager::_offlineRequest);
    }
    if (RemoteManager::_deleteRequest != nullptr) {
      RemoteManager::_deleteRequest->Kind("D");
      deleted = Snapshot(*RemoteManager::_deleteRequest);
    }
  }
  int result = 0;
  auto send = [&](SubnodeRequest* batch) {
    // An empty batch has nothing for the server.
    if (batch == nullptr || batch->List()[0] == '\0') return;
    int status = batch->SendRequest(manager);
    if (status != 0 && result == 0) result = status;
  };
  RAS1_TRACE(RAS1_DETAIL, "Checking _onlineRequest object.");
  for (auto& batch : online) send(batch.get());
  RAS1_TRACE(RAS1_DETAIL, "Checking _offlineRequest object.");
  send(offline.get());
  RAS1_TRACE(RAS1_DETAIL, "Checking _deleteRequest object.");
  send(deleted.get());
  return result;
}

int SubnodeRequestList::FindOnLineRequest(const char* name) {
  RAS1_DECLARE("QGN");
  if (name == nullptr || name[0] == '\0') return 2;
  Vexo_LockMutex guard(&lock_);
  LinkedListIter entries(this);
  while (void* value = entries.Next()) {
    auto* entry = static_cast<SubnodeRequest*>(value);
    if (strcmp(entry->Kind(), "Y") != 0) continue;
    if (entry->FindEntry(name) != nullptr) {
      RAS1_TRACE(RAS1_DETAIL, "Found existing Y entry for %s", name);
      return 0;
    }
  }
  return 2;
}

const char* SubnodeRequestList::BuildGlobalNodelist() {
  RAS1_DECLARE("QGN");
  if (RemoteManager::_globalNodelist == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Building global nodelist.");
    auto* global = new (std::nothrow) SubnodeRequest();
    if (global == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to allocate new SubnodeRequest.");
      return "";
    }
    // Offline names stay in their online entries but are not online.
    LinkedListIter entries(this);
    while (void* value = entries.Next())
      for (const std::string& name : NamesOf(static_cast<SubnodeRequest*>(value)->List()))
        if (!Holds(RemoteManager::_offlineRequest, name)) AppendIfAbsent(global, name);
    RemoteManager::_globalNodelist = global;
  }
  return RemoteManager::_globalNodelist->List();
}

const char* SubnodeRequestList::GetGlobalNodelist() {
  Vexo_LockMutex guard(&lock_);
  return BuildGlobalNodelist();
}

std::string SubnodeRequestList::GlobalNodelistCopy() {
  Vexo_LockMutex guard(&lock_);
  return BuildGlobalNodelist();
}
