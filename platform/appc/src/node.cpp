// The verbs of the local node.
#include "node.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "blocks.h"
#include "convert.h"
#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "wappc/wappc.h"

namespace wappc {
namespace {

RAS1_EPB trace_unit = {"appc node", __FILE__, "WAPPC", 0, 0};

// Copies bytewise, so the field in the block need not be aligned. The value keeps the host's byte
// order.
void Store(uint8_t* at, const void* value, size_t length) { memcpy(at, value, length); }

// EBCDIC field of a block to trimmed ASCII; false when it does not convert.
bool FieldText(const uint8_t* at, size_t length, uint8_t set, std::string* text) {
  std::string field(reinterpret_cast<const char*>(at), length);
  if (!ToAscii(field, set)) return false;
  // The text ends at the first NUL, then loses its trailing blanks. A blank field yields an empty
  // string and true, so callers that need a name test for empty themselves.
  const size_t end = field.find('\0');
  if (end != std::string::npos) field.resize(end);
  *text = Trim(field);
  return true;
}

// Writes text blank-filled, or cut, to width and converted to EBCDIC. When the conversion fails
// the block is left as it was.
bool PutText(uint8_t* at, const std::string& text, size_t width) {
  std::string field = Pad(text, width);
  if (!ToEbcdic(field)) return false;
  memcpy(at, field.data(), width);
  return true;
}

// Drops the part up to the first dot: "NET.LU1" gives "LU1", and a name without a dot is returned
// whole.
std::string LuPart(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Connects a non-blocking socket with a bound on the wait, which the wake descriptor can cut
// short. The caller keeps fd and closes it on false.
bool ConnectWithin(int fd, const sockaddr_un& address, int timeout_ms, int wake_fd) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0 || fds[1].revents != 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // A writable socket says just that the attempt is over; SO_ERROR tells how it went.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

// Removes trailing blanks and tabs; leading ones stay.
std::string Trim(const std::string& text) {
  const size_t end = text.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Gives exactly width characters: "LU1" at width 8 gets five blanks, and a longer text is cut.
std::string Pad(const std::string& text, size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

std::string SocketPath(const std::string& directory, const std::string& lu,
                       const std::string& tp_name) {
  // FNV-1a keeps the path short whatever the names; the allocation frame names the
  // program, so a clash of hashes is refused rather than mixed up.
  uint64_t hash = 0xcbf29ce484222325ULL;
  // Trimmed because Allocate passes the bare name and ListenerFor the one filled to 64; both must
  // reach the same path.
  for (unsigned char c : lu + "/" + Trim(tp_name)) hash = (hash ^ c) * 0x100000001b3ULL;
  char name[32];
  snprintf(name, sizeof name, "/%016llx.tp", static_cast<unsigned long long>(hash));
  return directory + name;
}

// Program ids start from the process id in the upper 32 bits, so processes running side by side
// hand out different ones. Process 5 gives 0x500000001 first, because the counter is raised before
// use.
Node::Node(std::vector<LocalLu> units, std::string directory, int wake_fd)
    : units_(std::move(units)),
      directory_(std::move(directory)),
      wake_fd_(wake_fd),
      frame_timeout_(FrameTimeoutSeconds()),
      max_inbound_(MaxInbound()),
      next_tp_(static_cast<uint64_t>(getpid()) << 32) {}

Node::~Node() { Close(); }

void Node::Close() {
  // Set before anything is woken, so that a verb failing because of the wake already sees it and
  // reports AP_CLEANED_UP.
  closing_ = true;
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A verb still using the conversation holds a shared pointer, so clearing the map does not
    // destroy it under that verb.
    for (auto& [id, conversation] : conversations_) conversation->link->Shut();
    conversations_.clear();
    // Taken out of the member so that the joins below run without lock_, which verbs on their way
    // out still need.
    listeners.swap(listeners_);
  }
  // Stops them all first: their threads wind down side by side, and verbs waiting in Take let go
  // of their listeners.
  for (auto& listener : listeners) listener->Stop();
  listeners.clear();  // joins their threads unless a waiting verb still holds one
}

// Runs one verb and writes its return codes into the block. The preset result stands when the
// switch knows no such verb. A verb that starts after Close gets AP_NOT_STARTED.
void Node::Verb(uint8_t* block) {
  Return result{AP_PARAMETER_CHECK, AP_BAD_VERB};
  if (closing_) {
    result = {AP_NOT_STARTED, 0};
  } else {
    switch (VerbOf(block)) {
      case kTpStarted:
        result = TpStarted(block);
        break;
      case kGetTpProperties:
        result = GetTpProperties(block);
        break;
      case kTpEnded:
        result = TpEnded(block);
        break;
      case kAllocate:
        result = Allocate(block);
        break;
      case kSendData:
        result = SendData(block);
        break;
      case kFlush:
        result = Flush(block);
        break;
      case kPrepareToReceive:
        result = PrepareToReceive(block);
        break;
      case kReceiveAndWait:
        result = ReceiveAndWait(block);
        break;
      case kConfirmed:
        result = Confirmed(block);
        break;
      case kDeallocate:
        result = Deallocate(block);
        break;
      case kSessionLimits:
        result = SessionLimits(block);
        break;
      case kReceiveAllocate:
        result = ReceiveAllocate(block);
        break;
      default:
        break;
    }
    // While closing, a failure is taken as an effect of the close. A verb that succeeded keeps its
    // result.
    if (closing_ && result.first != AP_OK) result = {AP_CLEANED_UP, 0};
  }
  SetReturn(block, result.first, result.second);
}

// Gives the program's index into units_, or -1 for an unknown id.
int Node::LuOfTp(uint64_t tp_id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = tps_.find(tp_id);
  return it == tps_.end() ? -1 : it->second;
}

// The shared pointer keeps the conversation and its socket alive for the caller even if another
// thread ends it meanwhile.
std::shared_ptr<Conversation> Node::Find(uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = conversations_.find(id);
  return it == conversations_.end() ? nullptr : it->second;
}

uint32_t Node::Add(std::shared_ptr<Conversation> conversation) {
  std::lock_guard<std::mutex> hold(lock_);
  // The counter may wrap: after 4294967295 comes 0, which is passed over, and then ids still in
  // use are skipped.
  do {
    ++next_conversation_;
  } while (next_conversation_ == 0 || conversations_.count(next_conversation_));
  conversations_[next_conversation_] = std::move(conversation);
  return next_conversation_;
}

// Takes a conversation off the map and shuts its socket. A second call for the same id does
// nothing. Callers may hold the conversation's own lock, so lock_ is taken after it; taking the
// two the other way round could deadlock.
void Node::End(uint32_t id) {
  std::shared_ptr<Conversation> gone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = conversations_.find(id);
    if (it == conversations_.end()) return;
    // Moved out so that a last reference is dropped after lock_ is released.
    gone = std::move(it->second);
    conversations_.erase(it);
  }
  gone->link->Shut();  // wakes a receive of another thread
}

Node::Return Node::TpStarted(uint8_t* block) {
  std::string alias(reinterpret_cast<const char*>(block + at::kStartedAlias), 8);
  int lu = -1;
  // An alias of eight zero bytes picks the first configured unit.
  if (alias == std::string(8, '\0')) {
    lu = units_.empty() ? -1 : 0;
  } else {
    // Aliases are compared blank-filled and without conversion, so "LOC" matches "LOC" plus five
    // blanks. With duplicate aliases the last one wins.
    for (size_t i = 0; i < units_.size(); ++i)
      if (Pad(units_[i].alias, 8) == alias) lu = static_cast<int>(i);
  }
  if (lu < 0) return {AP_PARAMETER_CHECK, AP_UNKNOWN_LU};
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t id = ++next_tp_;
  // Later verbs reach the unit through this entry, which lasts until TP_ENDED.
  tps_[id] = lu;
  Store(block + at::kStartedTpId, &id, sizeof id);
  return {AP_OK, 0};
}

Node::Return Node::GetTpProperties(uint8_t* block) {
  const int lu = LuOfTp(TpIdOf(block));
  if (lu < 0) return {AP_PARAMETER_CHECK, AP_BAD_TP_ID};
  // The qualified name goes back in EBCDIC, blank-filled to 17.
  if (!PutText(block + at::kPropertiesLu, units_[lu].qualified, 17))
    return {AP_PARAMETER_CHECK, AP_BAD_NAME};
  return {AP_OK, 0};
}

// Ends a program with the conversations it still has. Data pending on them is dropped, not sent.
Node::Return Node::TpEnded(uint8_t* block) {
  const uint64_t tp = TpIdOf(block);
  std::vector<std::shared_ptr<Conversation>> ended;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Erased under the same lock as the search, so a second TP_ENDED for this id fails here.
    if (tps_.erase(tp) == 0) return {AP_PARAMETER_CHECK, AP_BAD_TP_ID};
    for (auto it = conversations_.begin(); it != conversations_.end();) {
      if (it->second->tp_id == tp) {
        ended.push_back(std::move(it->second));
        it = conversations_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Written without lock_, since a partner that reads slowly can hold Write for the frame timeout,
  // and other verbs would wait with it. The partner's receive reports this frame as
  // AP_DEALLOC_ABEND.
  for (auto& conversation : ended) {
    conversation->link->Write(FrameType::kTpEnded, 0, nullptr, 0);
    conversation->link->Shut();
  }
  return {AP_OK, 0};
}

// Opens an outbound conversation: resolves the partner, checks its session limit, connects to the
// partner program's socket and waits for the answer to the allocation frame. The caller gets an id
// when that answer is kAccept.
Node::Return Node::Allocate(uint8_t* block) {
  const AllocateRequest request = ReadAllocate(block);
  const int lu = LuOfTp(request.tp_id);
  if (lu < 0) return {AP_PARAMETER_CHECK, AP_BAD_TP_ID};
  // Level 0 works without confirmation, level 1 with it.
  if (request.sync_level > 1) return {AP_PARAMETER_CHECK, AP_BAD_STATE};
  std::string partner;
  if (!request.alias.empty()) {
    // An alias names one of the configured units. Without an alias the block must hold a qualified
    // name, dot included.
    for (const LocalLu& unit : units_)
      if (Pad(unit.alias, 8) == request.alias) partner = unit.qualified;
    if (partner.empty()) return {AP_PARAMETER_CHECK, AP_UNKNOWN_LU};
  } else if (!FieldText(block + at::kAllocPartner, 17, kSetAE, &partner) ||
             partner.find('.') == std::string::npos) {
    return {AP_PARAMETER_CHECK, AP_BAD_NAME};
  }
  std::string mode, tp_name;
  if (!FieldText(block + at::kAllocMode, 8, kSetA, &mode) ||
      !FieldText(block + at::kAllocTpName, 64, kSetAE, &tp_name) || tp_name.empty())
    return {AP_PARAMETER_CHECK, AP_BAD_NAME};
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto limit = limits_.find(LuPart(partner) + " " + mode);
    // A pair without an entry is not limited.
    if (limit != limits_.end()) {
      int active = 0;
      // Conversations the partner opened do not count. With a limit of 2 and two outbound ones
      // active, the next is refused; a limit of 0 refuses every one.
      for (auto& [id, c] : conversations_)
        if (c->outbound && LuPart(c->partner) == LuPart(partner) && Trim(c->mode) == mode) ++active;
      if (active >= limit->second) return {AP_ALLOCATION_ERROR, AP_SESSION_LIMIT};
    }
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = SocketPath(directory_, partner, tp_name);
  // The terminating NUL has to fit too, so a path as long as sun_path is already too long.
  if (path.size() >= sizeof address.sun_path) return {AP_ALLOCATION_ERROR, AP_PARTNER_UNREACHABLE};
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {AP_ALLOCATION_ERROR, AP_PARTNER_UNREACHABLE};
  if (!ConnectWithin(fd, address, frame_timeout_ * 1000, wake_fd_)) {
    close(fd);
    return {AP_ALLOCATION_ERROR, AP_PARTNER_UNREACHABLE};
  }
  // Non-blocking mode served to bound the connect; Link relies on blocking sends.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto conversation = std::make_shared<Conversation>();
  // From here Link owns fd, and the early returns below close it by dropping the conversation.
  conversation->link = std::make_unique<Link>(fd, wake_fd_, frame_timeout_);
  conversation->tp_id = request.tp_id;
  conversation->partner = partner;
  conversation->mode = Pad(mode, 8);
  conversation->sync_level = request.sync_level;
  conversation->outbound = true;
  // The allocating side has the first turn to send.
  conversation->sending = true;
  const auto frame = EncodeAllocate(
      {request.sync_level, Pad(mode, 8), Pad(tp_name, 64), Pad(units_[lu].qualified, 17)});
  if (!conversation->link->Write(FrameType::kAllocate, 0, frame.data(), frame.size()))
    return {AP_ALLOCATION_ERROR, AP_PARTNER_UNREACHABLE};
  Frame answer;
  const ReadOutcome outcome = conversation->link->Read(&answer);
  if (outcome != ReadOutcome::kFrame || answer.header.type != FrameType::kAccept) {
    // The listener's reason travels in the payload and becomes the secondary code.
    if (outcome == ReadOutcome::kFrame && answer.header.type == FrameType::kRefuse)
      return {AP_STATE_CHECK, qfn::LoadBE32(answer.payload.data())};
    return {AP_ALLOCATION_ERROR, AP_PARTNER_UNREACHABLE};
  }
  // Added after the accept, so no other verb can find a conversation that is still being set up.
  const uint32_t id = Add(std::move(conversation));
  Store(block + at::kConvId, &id, sizeof id);
  return {AP_OK, 0};
}

// Sends the pending record as one data frame. With always set a frame goes out even without data,
// to carry the flags. The record is dropped on failure too and is not tried again.
bool Node::SendPending(Conversation& conversation, uint8_t flags, bool always) {
  if (conversation.pending.empty() && !always) return true;
  const bool sent = conversation.link->Write(FrameType::kData, flags, conversation.pending.data(),
                                             conversation.pending.size());
  conversation.pending.clear();
  return sent;
}

// Holds the record back instead of sending it, so that a following PrepareToReceive or Deallocate
// can put its flags on the same frame. After records A and B, A left when B came, and B leaves
// with the next verb that sends.
Node::Return Node::SendData(uint8_t* block) {
  const SendRequest request = ReadSend(block);
  auto conversation = Find(request.conv_id);
  if (!conversation) return {AP_PARAMETER_CHECK, AP_BAD_CONV_ID};
  block[at::kSendRts] = 0;
  std::lock_guard<std::mutex> hold(conversation->lock);
  if (!conversation->sending) return {AP_STATE_CHECK, AP_BAD_STATE};
  // A zero length is accepted even with a null buffer.
  if (request.length > 0 && request.buffer == 0) return {AP_PARAMETER_CHECK, AP_BAD_LENGTH};
  // Each SEND_DATA is a record of its own: the one before goes out as its frame, so that
  // the partner's receives never join two records the sender kept apart.
  if (!SendPending(*conversation, 0, false)) return {AP_CONNECTION_LOST, 0};
  // The block carries the address as an integer. The data is copied, so the caller may reuse its
  // buffer on return.
  const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(request.buffer));
  conversation->pending.insert(conversation->pending.end(), data, data + request.length);
  return {AP_OK, 0};
}

Node::Return Node::Flush(uint8_t* block) {
  auto conversation = Find(ConvIdOf(block));
  if (!conversation) return {AP_PARAMETER_CHECK, AP_BAD_CONV_ID};
  std::lock_guard<std::mutex> hold(conversation->lock);
  if (!conversation->sending) return {AP_STATE_CHECK, AP_BAD_STATE};
  // With nothing pending no frame is sent and the result is AP_OK. The turn to send stays here.
  return SendPending(*conversation, 0, false) ? Return{AP_OK, 0} : Return{AP_CONNECTION_LOST, 0};
}

Node::Return Node::PrepareToReceive(uint8_t* block) {
  const uint32_t id = ConvIdOf(block);
  auto conversation = Find(id);
  if (!conversation) return {AP_PARAMETER_CHECK, AP_BAD_CONV_ID};
  std::lock_guard<std::mutex> hold(conversation->lock);
  if (!conversation->sending) return {AP_STATE_CHECK, AP_BAD_STATE};
  // At level 1 the partner sees AP_SEND and AP_CONFIRM together, at level 0 just AP_SEND.
  const uint8_t flags = AP_SEND | (conversation->sync_level == 1 ? AP_CONFIRM : 0);
  conversation->sending = false;
  // A frame is needed even without data, because its flags pass the turn to the partner.
  if (!SendPending(*conversation, flags, true)) {
    End(id);
    return {AP_CONNECTION_LOST, 0};
  }
  return {AP_OK, 0};
}

// Hands out one record, in pieces if the buffer is small, or an event such as a change of turn.
// The conversation's lock is held during the unlimited wait for a frame; End and Close do not take
// that lock, so they can still break the wait.
Node::Return Node::ReceiveAndWait(uint8_t* block) {
  const ReceiveRequest request = ReadReceive(block);
  auto conversation = Find(request.conv_id);
  if (!conversation) return {AP_PARAMETER_CHECK, AP_BAD_CONV_ID};
  uint16_t what = 0;
  uint16_t length = 0;
  block[at::kReceiveRts] = 0;
  auto* buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(request.buffer));
  // Exits from here on go through this, so after an error the block shows zero for both fields and
  // not what it held before.
  auto finish = [&](Return result) {
    memcpy(block + at::kReceiveWhat, &what, sizeof what);
    memcpy(block + at::kReceiveLength, &length, sizeof length);
    return result;
  };
  if (request.capacity > 0 && buffer == nullptr) return finish({AP_PARAMETER_CHECK, AP_BAD_LENGTH});
  std::lock_guard<std::mutex> hold(conversation->lock);
  if (conversation->sending) return finish({AP_STATE_CHECK, AP_BAD_STATE});
  for (;;) {
    // What is left of the last record goes first; the socket is read when nothing is left. A
    // record of 250 bytes with room for 100 takes three calls: 100 and 100 marked incomplete, then
    // 50 marked complete.
    if (conversation->rest_at < conversation->rest.size()) {
      const size_t left = conversation->rest.size() - conversation->rest_at;
      length = static_cast<uint16_t>(std::min<size_t>(left, request.capacity));
      memcpy(buffer, conversation->rest.data() + conversation->rest_at, length);
      conversation->rest_at += length;
      if (conversation->rest_at < conversation->rest.size()) {
        what = AP_DATA_INCOMPLETE;
        return finish({AP_OK, 0});
      }
      // The flags wait for the last piece. Setting sending earlier would make the next receive
      // fail with AP_BAD_STATE while data is still held.
      what = static_cast<uint16_t>(AP_DATA_COMPLETE | conversation->rest_flags);
      conversation->rest.clear();
      conversation->rest_at = 0;
      if (conversation->rest_flags & AP_SEND) conversation->sending = true;
      if (conversation->rest_flags & AP_CONFIRM_DEALLOCATE) conversation->ending = true;
      return finish({AP_OK, 0});
    }
    Frame frame;
    const ReadOutcome outcome = conversation->link->Read(&frame);
    if (outcome != ReadOutcome::kFrame) {
      // After a failed read the stream cannot be continued, so the id is gone whatever the reason.
      End(request.conv_id);
      switch (outcome) {
        case ReadOutcome::kTimedOut:
          RAS1_Printf(&trace_unit, __LINE__, "Frame not complete in %d s: conversation ended\n",
                      frame_timeout_);
          return finish({AP_FRAME_TIMEOUT, 0});
        case ReadOutcome::kBadFrame:
          return finish({AP_PROTOCOL_ERROR, 0});
        case ReadOutcome::kWoken:
          return finish({AP_CLEANED_UP, 0});
        default:
          return finish({AP_CONNECTION_LOST, 0});
      }
    }
    switch (frame.header.type) {
      case FrameType::kData: {
        // Other flag bits are masked off and do not reach the caller.
        const uint8_t flags = frame.header.flags & (AP_SEND | AP_CONFIRM | AP_CONFIRM_DEALLOCATE);
        if (frame.payload.empty()) {
          // No data and no flags is nothing to report, so the wait goes on.
          if (flags == 0) continue;
          // Flags without data are reported with length 0 and without AP_DATA_COMPLETE.
          what = flags;
          if (flags & AP_SEND) conversation->sending = true;
          if (flags & AP_CONFIRM_DEALLOCATE) conversation->ending = true;
          return finish({AP_OK, 0});
        }
        // Goes back to the top of the loop, which delivers whole and partial records the same way.
        conversation->rest = std::move(frame.payload);
        conversation->rest_at = 0;
        conversation->rest_flags = flags;
        continue;
      }
      // PrepareToReceive does not wait for its confirmation, so the answer turns up here ahead of
      // the partner's data and is skipped.
      case FrameType::kConfirmed:
        continue;
      case FrameType::kDeallocate:
        End(request.conv_id);
        return finish({AP_DEALLOC_NORMAL, 0});
      case FrameType::kTpEnded:
        End(request.conv_id);
        return finish({AP_DEALLOC_ABEND, 0});
      // Frame types that belong to the set-up, such as kAccept, have no place in a running
      // conversation.
      default:
        End(request.conv_id);
        return finish({AP_PROTOCOL_ERROR, 0});
    }
  }
}

// Answers a confirmation request. If the request came with a deallocation, this answer is the last
// act and the conversation ends here.
Node::Return Node::Confirmed(uint8_t* block) {
  const uint32_t id = ConvIdOf(block);
  auto conversation = Find(id);
  if (!conversation) return {AP_PARAMETER_CHECK, AP_BAD_CONV_ID};
  bool ending;
  {
    std::lock_guard<std::mutex> hold(conversation->lock);
    conversation->link->Write(FrameType::kConfirmed, 0, nullptr, 0);
    ending = conversation->ending;
  }
  if (ending) End(id);
  return {AP_OK, 0};
}

Node::Return Node::Deallocate(uint8_t* block) {
  const uint32_t id = ConvIdOf(block);
  auto conversation = Find(id);
  if (!conversation) return {AP_PARAMETER_CHECK, AP_BAD_CONV_ID};
  bool sent;
  {
    std::lock_guard<std::mutex> hold(conversation->lock);
    // The request to confirm rides on the last data frame, or on an empty one. This verb does not
    // wait for the answer.
    if (conversation->sync_level == 1 && block[at::kDeallocType] == 1) {
      sent = SendPending(*conversation, AP_CONFIRM_DEALLOCATE, true);
    } else {
      // The deallocation frame follows the data and is left out if the data could not be sent.
      sent = SendPending(*conversation, 0, false) &&
             conversation->link->Write(FrameType::kDeallocate, 0, nullptr, 0);
    }
  }
  // Ends the conversation in both cases, so the id is invalid even after AP_CONNECTION_LOST.
  End(id);
  return sent ? Return{AP_OK, 0} : Return{AP_CONNECTION_LOST, 0};
}

Node::Return Node::SessionLimits(uint8_t* block) {
  std::string partner, mode;
  if (!FieldText(block + at::kLimitPartner, 17, kSetAE, &partner) ||
      !FieldText(block + at::kLimitMode, 8, kSetA, &mode) || partner.empty() || mode.empty())
    return {AP_PARAMETER_CHECK, AP_BAD_NAME};
  const SessionLimitRequest request = ReadSessionLimit(block);
  std::lock_guard<std::mutex> hold(lock_);
  // Same form as in Allocate: "NET.LU1" with mode "M1" gives "LU1 M1", so the part before the dot
  // makes no difference.
  const std::string key = LuPart(partner) + " " + mode;
  // A reset lowers only a limit this unit set: the program that ends a pipe it was called
  // on resets a pair it never limited, and its next call back to that partner must pass.
  if (request.sessions == 0 && limits_.count(key) == 0) return {AP_OK, 0};
  // Affects later Allocate calls; running conversations go on. A reset stores 0, which then
  // refuses new ones.
  limits_[key] = request.sessions;
  return {AP_OK, 0};
}

// Finds or creates the listener of a program. Holding lock_ throughout keeps two threads from both
// binding the path. On null, in_use tells whether a live process has the name.
std::shared_ptr<Listener> Node::ListenerFor(int lu, const std::string& tp_name, bool* in_use) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& listener : listeners_)
    if (listener->lu() == lu && listener->tp_name() == tp_name) return listener;
  const std::string path = SocketPath(directory_, units_[lu].qualified, tp_name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return nullptr;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A socket left by an ended process answers no connection: take its place.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A live owner sees this probe as a connection that ends before its allocation and drops it.
    const bool live = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    // ECONNREFUSED means the file exists but nobody listens on it; just then is it removed and the
    // bind tried again. The errno is the one connect left, so no call that changes it may come
    // between.
    if (live || errno != ECONNREFUSED || unlink(path.c_str()) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      *in_use = live;
      return nullptr;
    }
  }
  // Done before listen, so the mode is in place before a connection can succeed.
  chmod(path.c_str(), 0600);
  if (listen(fd, 128) != 0) {
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  // The listener takes over fd and path, and its thread starts at once.
  listeners_.push_back(std::make_shared<Listener>(*this, lu, tp_name, fd, path));
  return listeners_.back();
}

Node::Return Node::ReceiveAllocate(uint8_t* block) {
  std::string tp_name;
  if (!FieldText(block + at::kListenTpName, 64, kSetAE, &tp_name) || tp_name.empty())
    return {AP_PARAMETER_CHECK, AP_BAD_NAME};
  // The program listens on the unit its process started its first program on.
  int lu = -1;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Ids grow, so the first entry is the earliest program still started. With none started the
    // verb fails.
    if (!tps_.empty()) lu = tps_.begin()->second;
  }
  if (lu < 0) return {AP_STATE_CHECK, AP_BAD_TP_ID};
  bool in_use = false;
  // Filled to 64, the form in which the listener compares names.
  std::shared_ptr<Listener> listener = ListenerFor(lu, Pad(tp_name, 64), &in_use);
  if (listener == nullptr) return {AP_STATE_CHECK, in_use ? AP_TP_IN_USE : AP_BAD_NAME};
  Inbound inbound;
  // Waits without limit and without lock_, so other verbs go on. The local pointer keeps the
  // listener alive if Close drops its own.
  if (!listener->Take(&inbound)) return {AP_CLEANED_UP, 0};
  auto conversation = std::make_shared<Conversation>();
  // The Link takes over the descriptor. sending and outbound keep their false defaults: the
  // partner has the first turn, and its session does not count against a limit here.
  conversation->link = std::make_unique<Link>(inbound.fd, wake_fd_, frame_timeout_);
  conversation->partner = Trim(inbound.allocate.source);
  conversation->mode = inbound.allocate.mode;
  conversation->sync_level = inbound.allocate.sync_level;
  uint64_t tp;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Each inbound conversation gets a program id of its own on the listening unit, so ending that
    // program leaves the other inbound ones alone.
    tp = ++next_tp_;
    tps_[tp] = lu;
  }
  conversation->tp_id = tp;
  // Copied first because the conversation is moved away below, and once it has an id another
  // thread could end it.
  const std::string partner = conversation->partner;
  const std::string mode = conversation->mode;
  const uint8_t sync = conversation->sync_level;
  const uint32_t id = Add(std::move(conversation));
  Store(block + at::kListenTpId, &tp, sizeof tp);
  Store(block + at::kListenConvId, &id, sizeof id);
  block[at::kListenSync] = sync;
  PutText(block + at::kListenMode, mode, 8);
  PutText(block + at::kListenPartner, partner, 17);
  return {AP_OK, 0};
}

}  // namespace wappc
