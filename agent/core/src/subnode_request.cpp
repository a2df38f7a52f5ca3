// Subnode batches: the name list, the per-subnode host attributes, the split of large
// batches and the send through the remote manager.
#include "qgn/subnode_request.h"

#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "core_internal.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/ffdc.h"
#include "qgn/remote_manager.h"

namespace {

constexpr int kMaxSend = 32766;

struct Attributes {
  Vexo_Lock lock;
  std::list<SubnodeAttr> records;
};
Attributes* Attrs() {
  static Attributes* attributes = new Attributes();
  return attributes;
}

SubnodeAttr* FindAttr(const char* name) {
  for (SubnodeAttr& a : Attrs()->records)
    if (strcmp(a.name, name) == 0) return &a;
  return nullptr;
}

std::vector<std::string> Names(const char* list) {
  std::vector<std::string> names;
  std::string current;
  for (const char* p = list; *p != '\0'; ++p) {
    if (*p == ',' || *p == ' ') {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

}  // namespace

SubnodeRequest::SubnodeRequest() {
  RAS1_DECLARE("QGN");
  list_ = new (std::nothrow) char[capacity_]();
  if (list_ == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  RAS1_TRACE(RAS1_DETAIL, "SubnodeRequest allocated at <%p>, list alloc at <%p>",
             static_cast<void*>(this), static_cast<void*>(list_));
}

SubnodeRequest::SubnodeRequest(const SubnodeRequest& parameters, const char* list, int length) {
  capacity_ = parameters.capacity_;
  if (length < 0) length = 0;
  if (static_cast<uint32_t>(length) + 1 > capacity_) capacity_ = static_cast<uint32_t>(length) + step_;
  list_ = new (std::nothrow) char[capacity_]();
  if (list_ == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  memcpy(list_, list, static_cast<size_t>(length));
  listLength_ = static_cast<uint16_t>(length);
  CopyParm(parameters);
}

SubnodeRequest::~SubnodeRequest() {
  delete[] list_;
  delete[] send_;
}

int SubnodeRequest::RegisterSubnode(const char* name, const char* origin, const char* affinity,
                                    const char* product, const char* version) {
  RAS1_DECLARE("QGN");
  Vexo_LockMutex guard(&lock_);
  SubnodeRequest probe;
  qgn_copy(probe.origin_, sizeof(probe.origin_), origin);
  qgn_copy(probe.affinity_, sizeof(probe.affinity_), affinity);
  qgn_copy(probe.product_, sizeof(probe.product_), product);
  qgn_copy(probe.version_, sizeof(probe.version_), version);
  if (kind_[0] != '\0' && (kind_[0] != 'Y' || !IsParmEqual(probe))) {
    RAS1_TRACE(RAS1_ERROR,
               "Novem_Subnode_Register error. Different request type, affinities, product or version number with no intervening Novem_SendSubnodeRequest.");
    return 7;
  }
  CopyParm(probe);
  kind_[0] = 'Y';
  return AppendEntry(name);
}

int SubnodeRequest::DeregisterSubnode(const char* name) {
  RAS1_DECLARE("QGN");
  Vexo_LockMutex guard(&lock_);
  if (!Novem_AgentServices()->SubnodeKnown(name)) {
    RAS1_TRACE(RAS1_ERROR, "ERROR: Must register subnode before calling deregister, subnode: \"%s\"", name);
    return 7;
  }
  if (kind_[0] != '\0' && kind_[0] != 'N') {
    RAS1_TRACE(RAS1_ERROR, "Novem_Subnode_Deregister error. Mismatched request type <%s>", kind_);
    return 7;
  }
  kind_[0] = 'N';
  return AppendEntry(name);
}

int SubnodeRequest::DeleteSubnode(const char* name) {
  RAS1_DECLARE("QGN");
  Vexo_LockMutex guard(&lock_);
  if (kind_[0] != '\0' && kind_[0] != 'D') {
    RAS1_TRACE(RAS1_ERROR, "Novem_Subnode_Delete error. Mismatched request type <%s>", kind_);
    return 7;
  }
  kind_[0] = 'D';
  return AppendEntry(name);
}

int SubnodeRequest::AppendEntry(const char* name) {
  RAS1_DECLARE("QGN");
  size_t n = strnlen(name, 32);
  // The list's length is a 16-bit word: a list that full takes no further name.
  if (listLength_ + n + 1 > UINT16_MAX) {
    RAS1_TRACE(RAS1_ERROR, "Subnode list full, subnode <%.32s> not added, obj %p", name,
               static_cast<void*>(this));
    return 1;
  }
  while (listLength_ + 2 + n > capacity_) {
    char* grown = new (std::nothrow) char[capacity_ + step_]();
    if (grown == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
    memcpy(grown, list_, listLength_);
    delete[] list_;
    list_ = grown;
    capacity_ += step_;
  }
  memcpy(list_ + listLength_, name, n);
  list_[listLength_ + n] = ',';
  listLength_ = static_cast<uint16_t>(listLength_ + n + 1);
  list_[listLength_] = '\0';
  RAS1_TRACE(RAS1_DETAIL, "Adding subnode <%.32s>, obj %p", name, static_cast<void*>(this));
  return 0;
}

const char* SubnodeRequest::FindEntry(const char* name) const {
  RAS1_DECLARE("QGN");
  if (name == nullptr || name[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Invalid subnode name input!");
    return nullptr;
  }
  size_t n = strlen(name);
  for (const char* p = list_; p != nullptr && *p != '\0';) {
    const char* comma = strchr(p, ',');
    size_t length = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
    if (length == n && memcmp(p, name, n) == 0) return p;
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return nullptr;
}

int SubnodeRequest::RemoveEntry(const char* name) {
  const char* at = FindEntry(name);
  if (at == nullptr) return 2;
  char* start = list_ + (at - list_);
  size_t n = strlen(name) + 1;  // with its comma
  memmove(start, start + n, strlen(start + n) + 1);
  listLength_ = static_cast<uint16_t>(listLength_ - n);
  return 0;
}

int SubnodeRequest::IsParmEqual(const SubnodeRequest& o) const {
  return strcmp(origin_, o.origin_) == 0 && strcmp(affinity_, o.affinity_) == 0 &&
                 strcmp(product_, o.product_) == 0 && strcmp(version_, o.version_) == 0
             ? 1
             : 0;
}

void SubnodeRequest::CopyParm(const SubnodeRequest& o) {
  memcpy(origin_, o.origin_, sizeof(origin_));
  memcpy(affinity_, o.affinity_, sizeof(affinity_));
  memcpy(product_, o.product_, sizeof(product_));
  memcpy(version_, o.version_, sizeof(version_));
  memcpy(kind_, o.kind_, sizeof(kind_));
}

void SubnodeRequest::ResetParm() {
  origin_[0] = affinity_[0] = product_[0] = version_[0] = kind_[0] = '\0';
}

void SubnodeRequest::Kind(const char* kind) {
  Vexo_LockMutex guard(&lock_);
  qgn_copy(kind_, sizeof(kind_), kind != nullptr ? kind : "");
}

void SubnodeRequest::ClearList() {
  Vexo_LockMutex guard(&lock_);
  if (list_ != nullptr) list_[0] = '\0';
  listLength_ = 0;
}

int SubnodeRequest::SetSubNodeAttr(const char* name, const char* hostinfo, const char* hostaddr,
                                   const char* hostloc) {
  RAS1_DECLARE("QGN");
  Attributes* attrs = Attrs();
  Vexo_LockMutex guard(&attrs->lock);
  SubnodeAttr* a = FindAttr(name);
  if (a == nullptr) {
    attrs->records.push_back(SubnodeAttr{});
    a = &attrs->records.back();
    qgn_copy(a->name, sizeof(a->name), name);
  }
  if (hostinfo != nullptr) qgn_copy(a->hostinfo, sizeof(a->hostinfo), hostinfo);
  if (hostaddr != nullptr) qgn_copy(a->hostaddr, sizeof(a->hostaddr), hostaddr);
  if (hostloc != nullptr) qgn_copy(a->hostloc, sizeof(a->hostloc), hostloc);
  a->length = static_cast<uint32_t>(strlen(a->hostinfo) + strlen(a->hostloc) + strlen(a->hostaddr));
  RAS1_TRACE(RAS1_DETAIL, "Setting subnode<%s> to hostinfo<%s>, hostaddr<%s>, hostloc<%s>, attr_len<%d>",
             a->name, a->hostinfo, a->hostaddr, a->hostloc, static_cast<int>(a->length));
  return 0;
}

int SubnodeRequest::GetSubNodeAttr(const char* name, SubnodeAttr** out) {
  Attributes* attrs = Attrs();
  Vexo_LockMutex guard(&attrs->lock);
  *out = FindAttr(name);
  return *out != nullptr ? 0 : 2;
}

void SubnodeRequest::ClearSubNodeAttrs() {
  Attributes* attrs = Attrs();
  Vexo_LockMutex guard(&attrs->lock);
  attrs->records.clear();
}

int SubnodeRequest::ReadyToSend() const {
  if (listLength_ == 0) return 1;
  if (listLength_ >= 32767) return 0;
  if (kind_[0] == 'Y' && !Attrs()->records.empty()) return 0;
  return 1;
}

int SubnodeRequest::CheckBufferOverflow(SubnodeRequest** first, SubnodeRequest** second) {
  RAS1_DECLARE("QGN");
  Attributes* attrs = Attrs();
  Vexo_LockMutex guard(&attrs->lock);
  const bool withAttributes = !attrs->records.empty();
  int length = withAttributes ? 12 : 0;
  size_t offset = 0;  // of the current name in the list
  for (const std::string& name : Names(List())) {
    int add = static_cast<int>(name.size()) + 1;
    if (withAttributes) {
      SubnodeAttr* a = FindAttr(name.c_str());
      add += a != nullptr ? 10 + static_cast<int>(a->length) : 1;
    }
    if (length + add > kMaxSend && offset > 0) {
      RAS1_TRACE(RAS1_DETAIL, "Subnode list buffer overrun, curr len=<%d>. Creating temp SubnodeRequest objects.", length);
      *first = new SubnodeRequest(*this, list_, static_cast<int>(offset));
      (*first)->sendLength_ = static_cast<int16_t>(length);
      *second = new SubnodeRequest(*this, list_ + offset, static_cast<int>(listLength_ - offset));
      return 12;
    }
    length += add;
    offset += name.size() + 1;
  }
  if (withAttributes) sendLength_ = static_cast<int16_t>(length);
  return 0;
}

int SubnodeRequest::CreateAttributeList() {
  RAS1_DECLARE("QGN");
  Attributes* attrs = Attrs();
  Vexo_LockMutex guard(&attrs->lock);
  if (attrs->records.empty()) {
    RAS1_TRACE(RAS1_DETAIL, "No subnode attributes found, nothing to do.");
    return 0;
  }
  if (sendLength_ <= 0) {
    RAS1_TRACE(RAS1_ERROR, "send_buffer_len <%d> invalid, can't alloc send buffer", sendLength_);
    return 1;
  }
  std::string block(List());
  block += '\0';
  block += ";VER=00620;";
  for (const std::string& name : Names(List())) {
    if (SubnodeAttr* a = FindAttr(name.c_str())) {
      block += a->hostinfo;
      block += "<~>";
      block += a->hostloc;
      block += "<~>";
      block += a->hostaddr;
      block += "<~>";
    }
    block += ";";
  }
  block += '\0';
  delete[] send_;
  send_ = new (std::nothrow) char[block.size()];
  if (send_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate <%d> bytes for attribute buffer storage.", static_cast<int>(block.size()));
    return 0;
  }
  memcpy(send_, block.data(), block.size());
  sendLength_ = static_cast<int16_t>(block.size());
  return 0;
}

int SubnodeRequest::SendOne(RemoteManager* manager) {
  RAS1_DECLARE("QGN");
  char* text = nullptr;
  int length = 0;
  if (send_ == nullptr && !ReadyToSend()) CreateAttributeList();
  text = send_ != nullptr ? send_ : list_;
  length = send_ != nullptr ? sendLength_ - 1 : listLength_;
  if (length <= 0) {
    RAS1_TRACE(RAS1_DETAIL, "No subnode list provided, nothing to send.");
    return 7;
  }
  if (manager == nullptr) manager = RemoteManager::GetManager();
  return manager->RegisterSubnodes(static_cast<short>(length), text, affinity_, product_, version_,
                                   kind_);
}

int SubnodeRequest::SendRequest(RemoteManager* manager) {
  RAS1_DECLARE("QGN");
  Vexo_LockMutex guard(&lock_);
  RAS1_TRACE(RAS1_DETAIL, "Sending SubnodeRequest object at <%p>", static_cast<void*>(this));
  int status = 0;
  SubnodeRequest* batch = this;
  // However many calls the list needs, all of it is sent.
  while (batch != nullptr) {
    SubnodeRequest* first = nullptr;
    SubnodeRequest* second = nullptr;
    SubnodeRequest* sending = batch;
    if (!batch->ReadyToSend()) {
      batch->sendLength_ = 0;
      if (batch->CheckBufferOverflow(&first, &second) == 12) sending = first;
      sending->CreateAttributeList();
    }
    status = sending->SendOne(manager);
    delete first;
    if (batch != this) delete batch;
    batch = second;
  }
  delete[] send_;
  send_ = nullptr;
  return status;
}
