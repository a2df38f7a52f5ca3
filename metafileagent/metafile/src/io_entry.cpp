// I/O entries: the input and output state of a source, on the anchor's chains.
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model_support.h"
#include "xdpudp/addresses.h"
#include "xdpudp/entries.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB io_trace = {"io_entry", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// The anchor's chain of the kind and its lock; null for kinds that have none.
IOEntry** KindChain(DP_Anchor* anchor, char type, BSS1_Lock** lock) {
  switch (type) {
    case QAVP_SOURCE_BASE:
      *lock = &anchor->GlobalBaseIOLock;
      return &anchor->pFirstBaseIO;
    case QAVP_SOURCE_FILE:
      *lock = &anchor->GlobalFileIOLock;
      return &anchor->pFirstFileIO;
    case QAVP_SOURCE_ODBC:
      *lock = &anchor->GlobalODBCIOLock;
      return &anchor->pFirstODBCIO;
    case QAVP_SOURCE_SCRIPT:
      *lock = &anchor->GlobalScriptIOLock;
      return &anchor->pFirstScriptIO;
    case QAVP_SOURCE_SOCK:
      *lock = &anchor->GlobalSockIOLock;
      return &anchor->pFirstSockIO;
  }
  *lock = nullptr;
  return nullptr;
}

// Resolves the host of "host[port]" into the entry's address. False when it does not
// resolve in either family.
bool ResolveSourceHost(SourceEntry* source, IOEntry* entry) {
  std::string spec = source->pSourceString;
  std::string host = spec.substr(0, spec.find('['));
  int port = 0;
  // For myhost[161] the host is myhost and the port 161. A port outside 1 to 65535 becomes 0.
  // SourcePortSpec is kept in network byte order.
  if (spec.find('[') != std::string::npos) {
    long value = strtol(spec.c_str() + spec.find('[') + 1, nullptr, 10);
    port = value > 0 && value <= 65535 ? static_cast<int>(value) : 0;
    entry->SourcePortSpec = htons(static_cast<uint16_t>(port));
  }
  // A colon can only come from an IPv6 address, so such a host is looked up as IPv6 whatever the
  // default family is.
  int family = QAV0_UseDefaultIPfamily() == AF_INET6 || host.find(':') != std::string::npos
                   ? AF_INET6
                   : AF_INET;
  if (QAV0_ConvertNameToAddr(host.c_str(), family, port,
                             reinterpret_cast<sockaddr*>(&entry->sourceAddr)) == 0) {
    QAVP_DisplayValidationMessage(56, source->pSourceString);
    if (entry->IOtype == QAVP_SOURCE_SOCK)
      MODEL_ERROR(io_trace,
                  "***** //SOURCE SOCK hostname <%s> cannot be resolved to an IP address\n",
                  source->pSourceString);
    else
      MODEL_ERROR(io_trace,
                  "***** //SOURCE SNMP hostname <%s> cannot be resolved to an IP address\n",
                  source->pSourceString);
    return false;
  }
  // The node name follows the host unless a name was assigned to the source. The old name is
  // released only once the copy exists, so a failed copy leaves it in place.
  if (source->SourceNameAssigned == 0 &&
      (source->pSourceNodeName == nullptr || host != source->pSourceNodeName)) {
    char* name = xdpudp::CopyText(host);
    if (name != nullptr) {
      QAV0_FreeStorage(&source->pSourceNodeName);
      source->pSourceNodeName = name;
    }
  }
  return true;
}

}  // namespace

// With a source, its own type counts and ioType is ignored. The entry only refers to the source
// through pSSE. Returns null, with nothing left on the chains, when the statement is incomplete,
// storage is lacking or the host does not resolve.
IOEntry* QAVP_InitializeIOEntry(DP_Anchor* anchor, SourceEntry* source, char ioType) {
  char type = source != nullptr ? source->SourceType : ioType;
  const char* spec = source != nullptr ? source->pSourceString : nullptr;
  if (type == QAVP_SOURCE_SOCK && spec == nullptr) {
    MODEL_ERROR(io_trace, "***** Incomplete SOURCE SOCK statement, ignored\n");
    QAVP_DisplayValidationMessage(42, nullptr);
    return nullptr;
  }
  auto* entry = static_cast<IOEntry*>(QAV0_GetStorage(sizeof(IOEntry)));
  if (entry == nullptr) {
    MODEL_ERROR(io_trace, "***** Unable to obtain storage for I/O Entry, errno: %d\n", errno);
    return nullptr;
  }
  entry->IOtype = type;
  entry->FileMode = 'T';
  entry->InitialSockInput = 1;
  entry->ConnectionExpireTime = INT_MAX;
  entry->pSSE = source;
  BSS1_InitializeLock(&entry->EntryLock);
  // FreeIOEntry destroys this pair by the same test on IOtype, so the type must not change during
  // the entry's life.
  if (type == QAVP_SOURCE_FILE) {
    QAV0_InitializeMutex(&entry->IOmutex);
    QAV0_InitializeCondVar(&entry->IOcond);
  }
  // Done before the entry is put on a chain, so on failure no other thread can have seen it and it
  // can be freed directly. These types have no mutex or condition variable, which leaves just the
  // lock to destroy.
  if ((type == QAVP_SOURCE_SOCK || type == QAVP_SOURCE_SNMP) && spec != nullptr &&
      !ResolveSourceHost(source, entry)) {
    BSS1_DestroyLock(&entry->EntryLock);
    QAV0_FreeStorage(&entry);
    return nullptr;
  }
  if (anchor == nullptr) return entry;

  {
    // The block ends the hold on GlobalIOLock before the entry lock and the lock of the kind are
    // taken.
    xdpudp::LockHold hold(&anchor->GlobalIOLock);
    IOEntry** tail = &anchor->pFirstIO;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = entry;
  }
  BSS1_Lock* kindLock = nullptr;
  IOEntry** kind = KindChain(anchor, type, &kindLock);
  // Kinds without a chain of their own, such as SNMP, are found through pFirstIO alone.
  if (kind != nullptr) {
    xdpudp::LockHold entryHold(&entry->EntryLock);
    xdpudp::LockHold kindHold(kindLock);
    while (*kind != nullptr) kind = &(*kind)->pNextOfType;
    *kind = entry;
  }
  return entry;
}

namespace xdpudp {

// Takes the entry off both chains first, so that no new walk can reach it, and then releases what
// it owns. The source behind pSSE is left alone. The caller must see to it that the entry is no
// longer in use.
void FreeIOEntry(DP_Anchor* anchor, IOEntry* entry) {
  if (entry == nullptr) return;
  if (anchor != nullptr) {
    {
      LockHold hold(&anchor->GlobalIOLock);
      // Walking the links instead of the entries lets the head be removed like any other entry. An
      // entry that is not on the chain changes nothing.
      for (IOEntry** link = &anchor->pFirstIO; *link != nullptr; link = &(*link)->pNext) {
        if (*link == entry) {
          *link = entry->pNext;
          break;
        }
      }
    }
    BSS1_Lock* kindLock = nullptr;
    IOEntry** kind = KindChain(anchor, entry->IOtype, &kindLock);
    if (kind != nullptr) {
      LockHold hold(kindLock);
      for (; *kind != nullptr; kind = &(*kind)->pNextOfType) {
        if (*kind == entry) {
          *kind = entry->pNextOfType;
          break;
        }
      }
    }
  }
  BufferHeader* buffer = entry->pFirstBH;
  while (buffer != nullptr) {
    // The successor must be read before the buffer that holds the pointer is released.
    BufferHeader* next = buffer->pNext;
    QAV0_FreeStorage(&buffer);
    buffer = next;
  }
  if (entry->srcFileFD != nullptr) fclose(entry->srcFileFD);
  // A value of 0 stands for no socket here.
  if (entry->sock != 0) QAV0_CloseTheSocket(static_cast<int>(entry->sock));
  if (entry->AuxSock > 0) QAV0_CloseTheSocket(entry->AuxSock);
  QAV0_FreeStorage(&entry->PartialRecord);
  for (SharedSocketSourceEntry* shared = entry->pSharedSources; shared != nullptr;) {
    SharedSocketSourceEntry* next = shared->pNext;
    QAV0_FreeStorage(&shared);
    shared = next;
  }
  if (entry->IOtype == QAVP_SOURCE_FILE) {
    qth::pthread_mutex_destroy(&entry->IOmutex);
    qth::pthread_cond_destroy(&entry->IOcond);
  }
  BSS1_DestroyLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry);
}

}  // namespace xdpudp
