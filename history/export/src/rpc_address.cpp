// RPC address lists over the RPC runtime's socket calls, and the proxy's listener.
#include "qys/rpc_address.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "qfn/ras1.h"
#include "qrp/qrp.h"
#include "qys/settings.h"

namespace {
// Stands in for the host setting while TheGlobalParms is still null.
constexpr const char* kWellKnownHost = "quendal-warehouse-proxy";
}

// Builds an entry from a binary address. It starts out valid and loses that state when the runtime
// cannot turn the bytes into a numeric name, so callers must check valid() before using the
// object.
JQRPCAddress::JQRPCAddress(const uint8_t* sockaddr, uint32_t length) {
  RAS1_DECLARE("QYS");
  // The copy is capped at 104 bytes to stay inside address_. A longer input is still copied in
  // part, but the length test below then marks the object invalid.
  length_ = std::min<uint32_t>(length, 104);
  std::memcpy(address_, sockaddr, length_);
  // The family is the first two bytes, low byte first: 02 00 gives 2. An address shorter than two
  // bytes gets family 0.
  family_ = length_ >= 2 ? static_cast<uint32_t>(address_[0] | (address_[1] << 8)) : 0;
  valid_ = 1;
  port_ = 0;
  char name[100] = {};
  // One byte is held back, so the zeroed buffer keeps a terminator even when the name fills the
  // rest.
  uint32_t nameLength = sizeof name - 1;
  status__t status = 0;
  socket__to_numeric_name(address_, length_, name, &nameLength, &port_, &status);
  if (status != 0 || length > 104) {
    valid_ = 0;
    RAS1_TRACE(RAS1_ERROR, "socket__to_numeric_name failed with status %x", status);
    return;
  }
  // The port is appended in brackets: port 1918 ends the name with "[1918]".
  name_ = std::string(name, strnlen(name, sizeof name - 1)) + "[" + std::to_string(port_) + "]";
  RAS1_TRACE(RAS1_DETAIL, "New object contents: name=%s, socklen=%d, port=%d, family=%d",
             name_.c_str(), length_, port_, family_);
}

// Builds an entry from text of the form family:host[port]. The family part is checked in every
// case; the host is resolved into address_ only when createSocket is set. A failure clears valid_,
// because a constructor has no status to return.
JQRPCAddress::JQRPCAddress(const char* text, bool createSocket) {
  RAS1_DECLARE("QYS");
  if (text == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input parm iName is NULL");
    valid_ = 0;
    return;
  }
  name_ = text;
  const char* colon = std::strchr(text, ':');
  // Texts of 100 characters or more are refused as well, but only the missing colon gets its own
  // trace here.
  if (name_.size() > 99 || colon == nullptr) {
    if (colon == nullptr) RAS1_TRACE(RAS1_ERROR, "No family specified in address name <%s>", text);
    valid_ = 0;
  } else {
    status__t status = 0;
    // Only the part before the colon is passed, by length: "ip.pipe:alpha[4097]" passes 7
    // characters.
    family_ = socket__family_from_name(text, static_cast<uint32_t>(colon - text), &status);
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "socket__family_from_name failed for %s with status %x", text, status);
      family_ = 0;
      valid_ = 0;
    } else if (!socket__valid_family(family_, &status)) {
      family_ = 0;
      valid_ = 0;
    }
  }
  if (valid_ && createSocket) {
    RAS1_TRACE(RAS1_FLOW, "Creating socket for <%s>", text);
    // host between the ":" and "[", port inside the brackets
    std::string rest(colon + 1);
    // Without a bracket, find returns npos, so substr takes the whole rest as host and the port
    // stays 0. With "ip:alpha[4097]" the host is "alpha", and strtoul stops at the closing bracket
    // with 4097.
    size_t open = rest.find('[');
    std::string host = rest.substr(0, open);
    uint32_t port = 0;
    if (open != std::string::npos) port = static_cast<uint32_t>(std::strtoul(rest.c_str() + open + 1, nullptr, 10));
    status__t status = 0;
    // The length goes in by pointer, set to the full room in address_, so it must be reset before
    // the call.
    length_ = sizeof address_;
    socket__from_name(family_, host.c_str(), static_cast<uint32_t>(host.size()), port, address_, &length_, &status);
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "socket__from_name failed for %s, status=%x", text, status);
      valid_ = 0;
    } else {
      // The port is read back from the finished address, so port_ matches what address_ holds and
      // not merely what the text said.
      port_ = socket__inq_port(address_, length_, &status);
      if (status != 0) {
        RAS1_TRACE(RAS1_ERROR, "socket__inq_port failed for address %s, status=%x", text, status);
        port_ = 0;
        valid_ = 0;
      }
    }
  }
  if (valid_)
    RAS1_TRACE(RAS1_DETAIL, "New object contents: name=%s, socklen=%u, port=%u, family=%u", name_.c_str(), length_,
               port_, family_);
  else
    RAS1_TRACE(RAS1_DETAIL, "Address object for %s has been invalidated.", name_.c_str());
}

// Returns null when memory runs out. Nothing here keeps the pointer, so the list belongs to the
// caller.
JQRPCAddressList* JQRPCAddressList::CreateSocketList() {
  RAS1_DECLARE("QYS");
  auto* list = new (std::nothrow) JQRPCAddressList();
  if (list == nullptr) RAS1_TRACE(RAS1_ERROR, "Can't allocate JQRPCAddressList");
  return list;
}

// Returns 0 when the entry was added, 3 when memory ran out and 4 when the text gave an invalid
// address. The unique_ptr frees a rejected object on the way out.
int JQRPCAddressList::AddSocket(const char* text, bool createSocket) {
  RAS1_DECLARE("QYS");
  std::unique_ptr<JQRPCAddress> address(new (std::nothrow) JQRPCAddress(text, createSocket));
  if (!address) {
    RAS1_TRACE(RAS1_ERROR, "Can't allocate JQRPCAddress object");
    return 3;
  }
  if (!address->valid()) {
    RAS1_TRACE(RAS1_ERROR, "JQRPCAddress object is invalid. Unable to add to list.");
    return 4;
  }
  // The list takes ownership here. There is no search for an equal entry, so adding the same
  // address twice keeps both.
  entries_.push_back(std::move(address));
  return 0;
}

// Same contract and result codes as the text form, for an address that is already binary.
int JQRPCAddressList::AddSocket(const uint8_t* sockaddr, uint32_t length) {
  RAS1_DECLARE("QYS");
  std::unique_ptr<JQRPCAddress> address(new (std::nothrow) JQRPCAddress(sockaddr, length));
  if (!address) {
    RAS1_TRACE(RAS1_ERROR, "Can't allocate JQRPCAddress object");
    return 3;
  }
  if (!address->valid()) {
    RAS1_TRACE(RAS1_ERROR, "JQRPCAddress object is invalid. Unable to add to list.");
    return 4;
  }
  entries_.push_back(std::move(address));
  return 0;
}

// Splits a semicolon-separated list in place, so the caller's text must be writable and is left
// cut into pieces. A bad entry does not stop the loop: the good ones are added and the last
// nonzero status is returned.
int JQRPCAddressList::AddUsingAddressList(char* text, bool createSocket) {
  if (text == nullptr) return 1;
  int result = 0;
  char* cursor = text;
  while (*cursor != '\0') {
    char* end = std::strchr(cursor, ';');
    if (end != nullptr) *end = '\0';
    // Empty pieces are skipped, so "a;;b;" adds two entries. The trailing semicolon that
    // BuildAddressList writes is therefore accepted.
    if (*cursor != '\0')
      if (int status = AddSocket(cursor, createSocket)) result = status;
    if (end == nullptr) break;
    cursor = end + 1;
  }
  return result;
}

// Matches by pointer identity, not by address bytes: the argument must be the pointer
// GetNextSocket handed out for the entry. Erasing destroys the object, so that pointer and any
// cursor on the entry are dead afterwards.
int JQRPCAddressList::RemoveSocket(const uint8_t* socketAddress) {
  RAS1_DECLARE("QYS");
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->socketAddress() == socketAddress) {
      RAS1_TRACE(RAS1_DETAIL, "Removing JQRPCAddress object @%p", static_cast<const void*>(it->get()));
      entries_.erase(it);
      return 0;
    }
  }
  return JQX_EndOfData;
}

// Walks the list one entry per call. The cursor starts as null and afterwards holds the entry last
// returned; at the end it is reset to null, so another call would start over. Each output but the
// cursor may be null, and the returned pointers belong to the list's entries.
int JQRPCAddressList::GetNextSocket(const JQRPCAddress** cursor, const uint8_t** socketAddress, uint32_t* length,
                                    uint32_t* family, const char** name) const {
  RAS1_DECLARE("QYS");
  auto it = entries_.begin();
  // The cursor is looked up again from the front on each call. If its entry is no longer in the
  // list, the search runs to the end and the walk finishes with JQX_EndOfData.
  if (*cursor != nullptr) {
    while (it != entries_.end() && it->get() != *cursor) ++it;
    if (it != entries_.end()) ++it;
  }
  if (it == entries_.end()) {
    RAS1_TRACE(RAS1_DETAIL, "No more entries in chain!");
    *cursor = nullptr;
    if (socketAddress) *socketAddress = nullptr;
    if (length) *length = 0;
    if (family) *family = 0;
    if (name) *name = nullptr;
    return JQX_EndOfData;
  }
  *cursor = it->get();
  if (socketAddress) *socketAddress = (*it)->socketAddress();
  if (length) *length = (*it)->socketLength();
  if (family) *family = (*it)->family();
  if (name) *name = (*it)->name();
  return 0;
}

// Joins the names as "name;name;". The result is 0 even when the text is empty or entries were
// left out; only a null or zero-sized buffer gives 1.
int JQRPCAddressList::BuildAddressList(char* buffer, size_t size) const {
  RAS1_DECLARE("QYS");
  if (buffer == nullptr || size < 1) {
    RAS1_TRACE(RAS1_ERROR, "Invalid input parms");
    return 1;
  }
  buffer[0] = '\0';
  size_t used = 0;
  const JQRPCAddress* cursor = nullptr;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const char* name = nullptr;
    if (GetNextSocket(&cursor, nullptr, nullptr, nullptr, &name) != 0) break;
    if (name == nullptr) continue;
    size_t n = std::strlen(name);
    // Room is needed for the name, its semicolon and the NUL. With size 10 and nothing used, a
    // name of 8 fits exactly (8 + 1 + NUL) and a name of 9 does not.
    if (used + n + 1 >= size) break;  // the text ends with the last entry that fits
    std::memcpy(buffer + used, name, n);
    buffer[used + n] = ';';
    used += n + 1;
    buffer[used] = '\0';
  }
  if (used) RAS1_TRACE(RAS1_DETAIL, "Returning <%s> as address list.", buffer);
  else RAS1_TRACE(RAS1_DETAIL, "Nothing found for address list.");
  return 0;
}

void JQRPCAddressList::PrintList() const {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "Num entries=<%zu>", entries_.size());
  int i = 0;
  for (const auto& e : entries_)
    RAS1_TRACE(RAS1_DETAIL, "Entry %d: Socket name=<%s>, len=<%u>, family=<%u>, handle=<%p>", ++i, e->name(),
               e->socketLength(), e->family(), static_cast<const void*>(e.get()));
}

// Offers one address per supported protocol family that the runtime reports, in the runtime's
// order. The result is 0 in every case, so callers must look for an empty buffer to notice a
// failure.
int JQRPCAddressList::GetWellKnownExporterAddress(char* buffer, size_t size) {
  RAS1_DECLARE("QYS");
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  uint16_t families[128] = {};
  uint32_t count = 128;
  status__t status = 0;
  socket__valid_families(&count, families, &status);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "socket__valid_families failed, status %x", status);
    return 0;
  }
  size_t used = 0;
  // The second bound keeps the index inside the array whatever count the runtime hands back.
  for (uint32_t i = 0; i < count && i < 128; ++i) {
    char entry[160];
    // The host and the UDP port are the settings' (QYS_WELLKNOWNHOSTNAME, QYS_WELLKNOWNPORT).
    const char* host =
        TheGlobalParms != nullptr ? TheGlobalParms->getWellKnownHostName() : kWellKnownHost;
    int port = TheGlobalParms != nullptr ? TheGlobalParms->getWellKnownPort() : 34543;
    // The port from the settings goes into the "ip" entry only; "ip.pipe" entries carry 4097
    // regardless.
    if (families[i] == QYS_FAMILY_IP)
      std::snprintf(entry, sizeof entry, "ip:%s[%d];", host, port);
    else if (families[i] == QYS_FAMILY_IP_PIPE)
      std::snprintf(entry, sizeof entry, "ip.pipe:%s[%d];", host, 4097);
    else {
      RAS1_TRACE(RAS1_DETAIL, "Family %u not supported with exporter well-known port", families[i]);
      continue;
    }
    size_t n = std::strlen(entry);
    // n already includes the semicolon, and the copy below brings the NUL along, so used + n must
    // stay below size.
    if (used + n >= size) break;
    std::memcpy(buffer + used, entry, n + 1);
    used += n;
  }
  if (used) RAS1_TRACE(RAS1_FLOW, "Well known exporter address is <%s>", buffer);
  else RAS1_TRACE(RAS1_ERROR, "Could not determine the well known exporter address.");
  return 0;
}

// The address text is taken once, at construction. Entries added to the list later do not appear
// in hostAddress_.
JQRPCListenTask::JQRPCListenTask(void* creatorValue, JQRPCAddressList* sockets)
    : creatorValue_(creatorValue), sockets_(sockets) {
  RAS1_DECLARE("QYS");
  if (sockets == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input parm socketList is NULL");
    return;
  }
  char text[500];
  sockets->BuildAddressList(text, sizeof text);
  if (text[0] != '\0') hostAddress_ = text;
  else RAS1_TRACE(RAS1_ERROR, "Host address strings not found.\n");
}

// run() and stopListenTask() both branch on this answer, so the settings behind it must not change
// in between: otherwise stop would skip the shutdown of a thread that is listening.
bool JQRPCListenTask::listens() const {
  return TheGlobalParms != nullptr && TheGlobalParms->isExportServer() && !TheGlobalParms->isAgentMode();
}

// The settings must exist before listens() reads them, and started_ is posted before rpc__listen
// because that call holds the thread while the server listens.
void JQRPCListenTask::run() {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms(nullptr);
  started_.post(1);
  if (!listens()) {
    RAS1_TRACE(RAS1_FLOW, "rpc__listen bypassed");
    // The owner deletes the task once its stop returns: the thread says it is done.
    listenEnded_.post(0);
    return;
  }
  status__t status = 0;
  rpc__listen(5, &status);
  // Releases stopListenTask() and waitForTermination(), so it has to be the thread's last use of
  // the task.
  listenEnded_.post(status);
}

int JQRPCListenTask::stopListenTask() {
  // Without a listen loop there is nothing to shut down; the wait only lets the thread
  // leave before its task is deleted.
  if (!listens()) {
    listenEnded_.wait(120);
    return 0;
  }
  status__t status = 0;
  // The shutdown request has to come before the wait, since it is what makes rpc__listen return
  // and lets run() post listenEnded_.
  rpc__shutdown(&status);
  listenEnded_.wait(120);
  return 0;
}

int JQRPCListenTask::waitForTermination() {
  listenEnded_.wait(-1);
  return 0;
}

// The lock is held during the wait, so concurrent callers wait one after another.
int JQRPCListenTask::waitForRequest() {
  std::lock_guard<std::mutex> guard(mutex_);
  request_.wait(-1);
  return 0;
}

// The returned pointer is into hostAddress_ and lasts no longer than the task.
const char* JQRPCListenTask::getHostAddress() {
  RAS1_DECLARE("QYS");
  if (hostAddress_.empty()) {
    RAS1_TRACE(RAS1_FLOW, "hostAddress is empty, waiting for hostAddrEvent");
    started_.wait(-1);
  }
  return hostAddress_.c_str();
}

// Pairs with endRPCActivity(), which must be called once per start to keep the count right. The
// new value is copied under the lock so that tracing can happen outside it.
void JQRPCMonitor::startRPCActivity() {
  RAS1_DECLARE("QYS");
  lock_.lock();
  int32_t now = ++active_;
  lock_.unlock();
  RAS1_TRACE(RAS1_DETAIL, "%d RPC Requests Active", now);
}

void JQRPCMonitor::endRPCActivity() {
  RAS1_DECLARE("QYS");
  lock_.lock();
  int32_t now = --active_;
  lock_.unlock();
  RAS1_TRACE(RAS1_DETAIL, "%d RPC Requests Active", now);
}
