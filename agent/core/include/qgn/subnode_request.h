// A batch of subnode registrations, deregistrations or deletions with one set of
// registration parameters, sent to the monitoring server in one or more calls.
#pragma once

#include <cstdint>

#include "qgn/locks.h"

class RemoteManager;

// Host attributes of one subnode, sent with its registration.
struct SubnodeAttr {
  uint32_t length;  // of the three values together
  char name[33];
  char hostinfo[17];
  char hostloc[17];
  char hostaddr[257];
};

class SubnodeRequest {
 public:
  SubnodeRequest();
  // A request with the parameters and kind of another and the given list text.
  SubnodeRequest(const SubnodeRequest& parameters, const char* list, int length);
  ~SubnodeRequest();
  SubnodeRequest& operator=(const SubnodeRequest&) = delete;

  int RegisterSubnode(const char* name, const char* origin, const char* affinity,
                      const char* product, const char* version);
  int DeregisterSubnode(const char* name);
  int DeleteSubnode(const char* name);
  int AppendEntry(const char* name);
  int RemoveEntry(const char* name);
  const char* FindEntry(const char* name) const;
  int IsParmEqual(const SubnodeRequest& other) const;
  void CopyParm(const SubnodeRequest& other);
  void ResetParm();
  // Sets the kind: "Y" register, "N" deregister, "D" delete.
  void Kind(const char* kind);
  // Empties the name list (the parameters stay).
  void ClearList();
  // Sends the batch through manager (null: the process's manager); the last send's status.
  int SendRequest(RemoteManager* manager = nullptr);

  static int SetSubNodeAttr(const char* name, const char* hostinfo, const char* hostaddr,
                            const char* hostloc);
  static int GetSubNodeAttr(const char* name, SubnodeAttr** out);
  static void ClearSubNodeAttrs();

  const char* List() const { return list_ != nullptr ? list_ : ""; }
  const char* Kind() const { return kind_; }

 private:
  int ReadyToSend() const;
  int CheckBufferOverflow(SubnodeRequest** first, SubnodeRequest** second);
  int CreateAttributeList();
  int SendOne(RemoteManager* manager);

  uint32_t step_ = 640;
  uint32_t capacity_ = 640;
  char* list_ = nullptr;
  char origin_[33] = {};
  char affinity_[45] = {};
  char product_[9] = {};
  char version_[11] = {};
  char kind_[2] = {};
  char* send_ = nullptr;
  uint16_t listLength_ = 0;
  int16_t sendLength_ = 0;
  Vexo_Lock lock_;
};
