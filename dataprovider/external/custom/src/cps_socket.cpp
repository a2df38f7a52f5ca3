/*
 * Runs the loopback TCP server through which client programs register attribute groups and answer
 * the host's requests. One listener thread accepts and reads connections, while other threads may
 * call collectData, executeTask and the send functions. A request adds a Waiter, sends its message
 * and sleeps until the listener thread stores a response with the same id, the connection is lost,
 * time runs out or the server stops. Connections, the group registry and the waiters have a mutex
 * each, and sends and calls to the listener object are made with none of these held. The order of
 * use is open, startListenerThread, shutdown.
 */
#include "gnxhost_custom/cps_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "custom_settings.h"
#include "gnxhost_runtime/dp_settings.h"
#include "gnxhost_runtime/trace.h"
#include "launch_channel.h"
#include "loopback_peer.h"
#include "started_client.h"

namespace gnxhost {

// One accepted client connection. The descriptor is closed when the last holder lets go,
// so that a sender never writes to a descriptor number that was reused meanwhile.
struct CPS_Socket::Connection {
  Connection(int descriptor, size_t line_limit, uint64_t number, LoopbackPeer peer)
      : fd(descriptor),
        lines(line_limit),
        serial(number),
        accepted(Clock::now()),
        user(peer.user),
        peer_inode(peer.inode) {}
  ~Connection() { ::close(fd); }
  const int fd;
  cpci::LineSplitter lines;         // listener thread only
  const uint64_t serial;            // order of acceptance
  const Clock::time_point accepted;
  const uid_t user;                 // of the peer process
  const uint64_t peer_inode;        // of the peer's socket, 0: unknown
  size_t held_counted = 0;          // listener thread only: lines.held() in held_bytes_
  bool registered = false;          // listener thread only: a registration named a group
  // Listener thread only, read under connections_mutex_: a registration showed the launch
  // token of a client the host started. Such a connection never makes room for another.
  bool started_client = false;
  bool closed = false;              // listener thread only: left the read set
  std::mutex send_mutex;            // one message at a time on the wire
  std::atomic<bool> broken{false};  // a send failed part-way; nothing more is sent
  bool lost = false;                // under waiters_mutex_: closed, no response can come
};

// One request waiting for its response.
struct CPS_Socket::Waiter {
  // Also the key in waiters_. Data and task requests draw it from one counter, so the two kinds do
  // not get in each other's way.
  int32_t id;
  bool task;
  std::shared_ptr<Connection> connection;  // the response must come from here
  std::condition_variable done;
  std::unique_ptr<cpci::CPCDataResponseXMLHandler> response;  // under waiters_mutex_
};

namespace {

// The most one recv takes. Longer lines are put together by the connection's LineSplitter over
// several reads.
constexpr size_t kReadPiece = 4095;
constexpr uint32_t kAcceptFailurePeriod = 512;
// Accepting pauses this long when the process or the system is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(250);
// The listener thread hands a new registration the filters kept for it within this: a
// client that does not read them does not hold the thread.
constexpr auto kKeptFiltersDeadline = std::chrono::seconds(1);

// A started request's place among the kept filters of its group.
std::string FilterKey(const std::string& request_started_id, const char* subnode) {
  // The zero character keeps the two parts apart: without it the pairs ab, c and a, bc would give
  // the same key. A null and an empty subnode share a key.
  return request_started_id + '\0' + (subnode != nullptr ? subnode : "");
}

int MillisecondsUntil(std::chrono::steady_clock::time_point when) {
  // Rounds up so that a poll does not wake just short of the moment: 1.5 ms left gives 2. Less
  // than a whole millisecond counts as due and gives 0, and very long waits are cut to what an int
  // holds.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      when - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count() + 1, INT32_MAX));
}

// A negative wait means no limit, as it does for poll, so it loses to a real one: -1 and 250 give
// 250, while 100 and 250 give 100.
int EarlierWait(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

// Compares without leaving the length of the common start in the time taken.
bool SameToken(const std::string& expected, const std::string& given) {
  // A different length settles the result as unequal from the start, yet the loop still runs over
  // the whole expected token, with zeros standing in where the given one is too short.
  unsigned char difference = expected.size() == given.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
  return difference == 0;
}

// Commas and blanks both separate ids, so "1000, 1001" yields an empty word between the two that
// is skipped. A word that is not an id is traced and left out, and the rest of the list still
// counts. Null text gives an empty set.
std::set<uid_t> ParseUserIds(const char* text) {
  std::set<uid_t> ids;
  if (text == nullptr) return ids;
  std::string list(text);
  for (char& c : list)
    if (c == ',') c = ' ';
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(at, end - at);
    if (!word.empty()) {
      std::optional<int64_t> id = qfn::ParseInteger(word, 0, UINT32_MAX - 1);
      if (id) {
        ids.insert(static_cast<uid_t>(*id));
      } else {
        GNX_TRACE_BLOCK();
        GNX_TRACE(trace::kError, "GNX_CPS_ALLOWED_UIDS: <%s> is not a user id, ignored",
                  word.c_str());
      }
    }
    at = end + 1;
  }
  return ids;
}

}  // namespace

CpsLimits CpsLimits::FromSettings() {
  CpsLimits limits;
  limits.collection_timeout_seconds =
      static_cast<int32_t>(qfn::ReadSetting(custom::kCollectionTimeout));
  int64_t action = qfn::ReadSetting(settings::kActionTimeout);
  limits.action_timeout_seconds = static_cast<int32_t>(action < 0 ? 0 : action);
  limits.line_limit = static_cast<size_t>(qfn::ReadSetting(custom::kLineLimit));
  limits.allowed_users = ParseUserIds(qfn::ReadSetting(custom::kAllowedUsers));
  limits.max_connections = static_cast<size_t>(qfn::ReadSetting(custom::kMaxConnections));
  int64_t per_user = qfn::ReadSetting(custom::kMaxUserConnections);
  // A per-user limit of 0 means half of the whole, and at least one: 100 connections give 50, and
  // 1 gives 1 rather than 0, which would refuse everybody.
  limits.max_user_connections =
      per_user ? static_cast<size_t>(per_user) : std::max<size_t>(limits.max_connections / 2, 1);
  limits.max_held_bytes = static_cast<size_t>(qfn::ReadSetting(custom::kMaxHeldBytes));
  limits.register_timeout_seconds =
      static_cast<int32_t>(qfn::ReadSetting(custom::kRegisterTimeout));
  return limits;
}

CPS_Socket::CPS_Socket(CpsListener* listener, CpsLimits limits)
    : listener_(listener),
      limits_(std::move(limits)),
      peers_(std::make_unique<LoopbackPeerLookup>()) {
  // shutdown writes to this descriptor to get the listener thread out of poll, which may otherwise
  // wait without limit.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CPS_Socket::~CPS_Socket() {
  shutdown();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Binds to the loopback address, so the port is reachable from this machine alone. Port 0 lets the
// system choose, and port_ then takes the chosen number from getsockname. Where it returns false,
// a descriptor already created has been closed and listen_fd_ is untouched.
bool CPS_Socket::open(int32_t port) {
  GNX_TRACE_FUNCTION();
  port_ = port;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    GNX_TRACE(trace::kError, "socket failed, errno=%d", errno);
    return false;
  }
  int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    GNX_TRACE(trace::kError, "Error setting NODELAY option");
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    GNX_TRACE(trace::kError, "Error setting SO_REUSEADDR option");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    GNX_TRACE(trace::kError, "bind failed for local address TCP socket %d, port=%d, errno=%d", fd,
              port, errno);
    ::close(fd);
    return false;
  }
  if (port == 0) {
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
      GNX_TRACE(trace::kDetail, "Successfully retrieved client ephemeral port: %d", port_);
    } else {
      GNX_TRACE(trace::kError, "getsockname failed, errno=%d", errno);
    }
  }
  if (listen(fd, SOMAXCONN) != 0) {
    GNX_TRACE(trace::kError, "Listen failed, errno=%d", errno);
    ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  return true;
}

void CPS_Socket::startListenerThread() {
  // A second call does nothing while the thread exists, and after shutdown no new thread is
  // started.
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] { run(); });
}

// Each pass closes late connections, polls a snapshot of the open ones and then handles what is
// ready. Entry i of order belongs to entry i + 2 of polled, after the wake and listening
// descriptors. The shared pointers in order keep the descriptor numbers from being reused during
// the pass. A connection accepted in this pass is polled in the next.
void CPS_Socket::run() {
  GNX_TRACE_FUNCTION();
  std::vector<pollfd> polled;
  std::vector<std::shared_ptr<Connection>> order;
  while (!stop_) {
    polled.clear();
    order.clear();
    int wait = closeUnregistered();
    // A negative descriptor is left out of the wait: no accepting while paused.
    const bool accepting = Clock::now() >= accept_paused_until_;
    if (!accepting) wait = EarlierWait(wait, MillisecondsUntil(accept_paused_until_));
    polled.push_back({wake_fd_, POLLIN, 0});
    polled.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
    {
      std::lock_guard lock(connections_mutex_);
      for (auto& [fd, connection] : connections_) {
        polled.push_back({fd, POLLIN, 0});
        order.push_back(connection);
      }
    }
    int ready = poll(polled.data(), polled.size(), wait);
    // The wake descriptor is not read, because its readiness serves no purpose but to bring the
    // loop to this test.
    if (stop_) break;
    if (ready < 0) {
      if (errno == EINTR) continue;
      GNX_TRACE(trace::kError, "select failed, errno=%d", errno);
      break;
    }
    if (polled[1].revents & POLLIN) acceptConnection();
    for (size_t i = 0; i < order.size(); ++i) {
      if (stop_) break;
      // An earlier step of the same pass may have closed this connection, for instance to make
      // room for a newcomer. Hang-ups and errors show up in revents too and are left to recv to
      // report.
      if (polled[i + 2].revents == 0 || order[i]->closed) continue;
      if (!readConnection(order[i])) {
        GNX_TRACE(trace::kError, "Failed receiving client data, closed client connection %d",
                  order[i]->fd);
        closeConnection(order[i], "read failed");
      }
    }
  }
}

void CPS_Socket::acceptConnection() {
  GNX_TRACE_BLOCK();
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    // Traces the first failure of a run and then one in every 513: the counter climbs to 512 and
    // the next failure sets it back to 0, so failures 1 and 514 are traced. An accepted connection
    // also resets it.
    if (accept_failures_ == 0) GNX_TRACE(trace::kError, "Accept failed with errno=%d", errno);
    if (++accept_failures_ > kAcceptFailurePeriod) accept_failures_ = 0;
    // The waiting connection stays in the backlog and the listener readable: without a
    // pause the loop would spin until a descriptor comes back.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
      accept_paused_until_ = Clock::now() + kAcceptPause;
    return;
  }
  accept_failures_ = 0;
  std::optional<LoopbackPeer> peer = peers_->peerOf(fd);
  std::optional<uid_t> user;
  if (peer) user = peer->user;
  if (!user) {
    GNX_TRACE(trace::kError, "Refused client connection %d: its user is unknown", fd);
    ::close(fd);
    return;
  }
  if (*user != geteuid() && *user != 0 && limits_.allowed_users.count(*user) == 0) {
    GNX_TRACE(trace::kError, "Refused client connection %d: user id %u may not connect", fd,
              static_cast<unsigned>(*user));
    ::close(fd);
    return;
  }
  std::shared_ptr<Connection> displaced;
  {
    std::lock_guard lock(connections_mutex_);
    displaced = roomFor(*user);
    // roomFor gives null both when there is room and when nobody can be displaced; hasRoom tells
    // the two apart.
    if (displaced == nullptr && !hasRoom(*user)) {
      GNX_TRACE(trace::kError,
                "Refused client connection %d: %zu connections are open already "
                "(GNX_CPS_MAX_CONNECTIONS, GNX_CPS_MAX_USER_CONNECTIONS)",
                fd, connections_.size());
      ::close(fd);
      return;
    }
  }
  if (displaced) {
    GNX_TRACE(trace::kError,
              "Closing client connection %d of user id %u: the oldest of a user holding its share "
              "of the connections, for a newer one",
              displaced->fd, static_cast<unsigned>(displaced->user));
    // Done after the lock is released, since closeConnection takes connections_mutex_ itself. One
    // connection fewer is enough to let the newcomer in.
    closeConnection(displaced, "room for a newer connection");
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  GNX_TRACE(trace::kDetail, "Accepted client connection %d of user id %u", fd,
            static_cast<unsigned>(*user));
  std::lock_guard lock(connections_mutex_);
  // The descriptor number cannot still be in the map: a connection is taken out of it before its
  // last holder closes the descriptor.
  connections_[fd] = std::make_shared<Connection>(fd, limits_.line_limit, ++accepted_count_, *peer);
}

// Connections that are not a started client's count against their user's share; those of
// started clients count only against the whole.
size_t CPS_Socket::sharedConnectionsOf(uid_t user) const {
  // The caller must hold connections_mutex_, as for hasRoom and roomFor, because the map is walked
  // here without locking.
  size_t count = 0;
  for (const auto& [fd, connection] : connections_)
    if (connection->user == user && !connection->started_client) ++count;
  return count;
}

bool CPS_Socket::hasRoom(uid_t user) const {
  return connections_.size() < limits_.max_connections &&
         sharedConnectionsOf(user) < limits_.max_user_connections;
}

std::shared_ptr<CPS_Socket::Connection> CPS_Socket::roomFor(uid_t user) const {
  if (hasRoom(user)) return nullptr;
  // A user at its share makes room among its own; a full table makes room among the
  // connections of the user holding the most, when that is more than the newcomer's user
  // would hold after the swap.
  uid_t from = user;
  if (sharedConnectionsOf(user) < limits_.max_user_connections) {
    size_t most = 0;
    for (const auto& [fd, connection] : connections_) {
      size_t held = sharedConnectionsOf(connection->user);
      if (!connection->started_client && held > most) {
        most = held;
        from = connection->user;
      }
    }
    // With a full table where another user holds 6 and the newcomer's user 2, 6 is more than 2 + 1
    // and the other user gives one up. At 3 against 2 the swap would merely turn the imbalance
    // round, so null is returned and the newcomer is refused.
    if (most <= sharedConnectionsOf(user) + 1) return nullptr;
  }
  // Age is judged by serial, because the map is ordered by descriptor number and the system hands
  // those out again.
  std::shared_ptr<Connection> oldest;
  for (const auto& [fd, connection] : connections_)
    if (connection->user == from && !connection->started_client && !connection->closed &&
        (!oldest || connection->serial < oldest->serial))
      oldest = connection;
  return oldest;
}

// Runs before each poll. It collects the late connections under the lock and closes them after it,
// as closeConnection locks the same mutex. The result is the milliseconds until the next
// connection is due, or -1 when none is waiting to register, and it becomes the time-out of the
// poll.
int CPS_Socket::closeUnregistered() {
  GNX_TRACE_BLOCK();
  const auto allowed = std::chrono::seconds(limits_.register_timeout_seconds);
  std::vector<std::shared_ptr<Connection>> late;
  int wait = -1;
  {
    std::lock_guard lock(connections_mutex_);
    for (auto& [fd, connection] : connections_) {
      if (connection->registered) continue;
      int left = MillisecondsUntil(connection->accepted + allowed);
      if (left == 0)
        late.push_back(connection);
      else
        wait = EarlierWait(wait, left);
    }
  }
  for (const std::shared_ptr<Connection>& connection : late) {
    GNX_TRACE(trace::kError, "Client connection %d registered no group within %d s; closing it",
              connection->fd, limits_.register_timeout_seconds);
    closeConnection(connection, "no registration in time");
  }
  return wait;
}

void CPS_Socket::closeNewestHolders() {
  GNX_TRACE_BLOCK();
  std::vector<std::shared_ptr<Connection>> holders;
  {
    std::lock_guard lock(connections_mutex_);
    for (auto& [fd, connection] : connections_)
      if (connection->held_counted > 0) holders.push_back(connection);
  }
  // The highest serial comes first, so the newest connections are given up before the
  // long-standing ones.
  std::sort(holders.begin(), holders.end(),
            [](const auto& a, const auto& b) { return a->serial > b->serial; });
  for (const std::shared_ptr<Connection>& connection : holders) {
    // held_bytes_ shrinks as connections close, so no more are closed than it takes to get back to
    // the limit.
    if (held_bytes_ <= limits_.max_held_bytes) break;
    GNX_TRACE(trace::kError,
              "Closing client connection %d: %zu bytes of unfinished lines are held across the "
              "connections (GNX_CPS_MAX_HELD_BYTES %zu)",
              connection->fd, held_bytes_.load(), limits_.max_held_bytes);
    closeConnection(connection, "too many bytes held");
  }
}

// Makes one recv for each time the connection is ready, so a client that sends much does not shut
// out the others; what is left makes the next poll return at once. True keeps the connection or
// says that it is already closed, false asks run to close it.
bool CPS_Socket::readConnection(const std::shared_ptr<Connection>& connection) {
  GNX_TRACE_BLOCK();
  char piece[kReadPiece];
  ssize_t got = recv(connection->fd, piece, sizeof piece, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (got == 0) {
    GNX_TRACE(trace::kDetail, "Receive from client socket %d failed with return of 0.",
              connection->fd);
    return false;
  }
  if (got < 0) {
    GNX_TRACE(trace::kError, "Receive from client socket %d failed with errno=%d.", connection->fd,
              errno);
    return false;
  }
  bool fits = connection->lines.feed(piece, static_cast<size_t>(got), [&](std::string& line) {
    // One piece can hold several lines, and the first may close the connection; those after it are
    // then ignored.
    if (!stop_ && !connection->closed) handleLine(connection, line);
  });
  // closeConnection has already taken this connection's bytes out of held_bytes_; counting its
  // remainder here would leave the total too high for good.
  if (connection->closed) return true;  // closed by one of its own lines
  // What is added is the change: 300 bytes held after 100 counted adds 200. When fewer are held
  // than before, the unsigned difference wraps, and so does the sum, which comes out right.
  held_bytes_ += connection->lines.held() - connection->held_counted;
  connection->held_counted = connection->lines.held();
  if (held_bytes_ > limits_.max_held_bytes) {
    closeNewestHolders();
    if (connection->closed) return true;
  }
  if (!fits)
    GNX_TRACE(trace::kError, "A line from client socket %d is longer than %zu bytes",
              connection->fd, limits_.line_limit);
  return fits;
}

void CPS_Socket::handleLine(const std::shared_ptr<Connection>& connection, std::string& line) {
  GNX_TRACE_BLOCK();
  switch (cpci::KindOf(line)) {
    case cpci::LineKind::kRegister:
      handleRegistration(connection, line);
      break;
    case cpci::LineKind::kPureEvent: {
      // An event has no request to be matched with, so a registration is the condition for passing
      // it on, whereas a response is checked against its waiter.
      if (!connection->registered) {
        GNX_TRACE(trace::kError, "Event from unregistered client socket %d dropped",
                  connection->fd);
        break;
      }
      cpci::CPCDataResponseXMLHandler event;
      event.parse(line);
      if (listener_->isShuttingDown())
        GNX_TRACE(trace::kError, "clientSocketWorker-pureEvent called while shutting down");
      else
        listener_->setEventData(event);
      break;
    }
    case cpci::LineKind::kDataResponse:
      handleResponse(connection, line, false);
      break;
    case cpci::LineKind::kTaskResponse:
      handleResponse(connection, line, true);
      break;
    case cpci::LineKind::kUnrecognized:
      GNX_TRACE(trace::kError, "Unrecognized data: %s", line.c_str());
      break;
  }
}

void CPS_Socket::handleRegistration(const std::shared_ptr<Connection>& connection,
                                    std::string& line) {
  GNX_TRACE_BLOCK();
  cpci::CPCRegisterXMLHandler registration;
  registration.parse(line);
  int32_t version = registration.version();
  // A version outside 1 to 5 is traced but does not stop the registration.
  if (version < 1 || version > 5)
    GNX_TRACE(trace::kError, "Client[%d] registered with unknown version %d", connection->fd,
              version);
  // Threading needs a version above 4: a client of version 4 that asks for it is entered as not
  // threaded.
  bool threaded = registration.threadedAsked() && version > 4;
  if (registration.groups().empty()) {
    GNX_TRACE(trace::kError, "Client[%d] registered no attribute group; closing it",
              connection->fd);
    closeConnection(connection, "empty registration");
    return;
  }
  bool started_client = false;
  if (!mayRegister(*connection, registration, &started_client)) {
    closeConnection(connection, "registration refused");
    return;
  }
  if (started_client) {
    std::lock_guard lock(connections_mutex_);
    connection->started_client = true;
  }
  // Connections that lose their last group to this one; closed once they own none.
  std::set<std::shared_ptr<Connection>> losers;
  {
    std::lock_guard lock(registry_mutex_);
    for (const cpci::RegisteredGroup& group : registration.groups()) {
      auto found = registry_.find(group.name);
      if (found != registry_.end()) {
        GroupEntry& entry = found->second;
        // The group moves to the newest registration. A name given twice in one registration finds
        // its own connection here and does not make it a loser.
        if (entry.connection && entry.connection != connection) losers.insert(entry.connection);
        entry.connection = connection;
        GNX_TRACE(trace::kDetail, "Re-register client[%d]: ag=%s  ver=%s", connection->fd,
                  group.name.c_str(), entry.version.c_str());
      } else {
        registry_[group.name] = GroupEntry{group.version, threaded, connection};
        GNX_TRACE(trace::kDetail, "Client[%d] registered ag=%s  ver=%s", connection->fd,
                  group.name.c_str(), group.version.c_str());
      }
    }
    for (auto it = losers.begin(); it != losers.end();) {
      // A connection that still serves some other group stays open: one that had A and B and lost
      // A to this registration goes on with B.
      bool owns = false;
      for (auto& [name, entry] : registry_)
        if (entry.connection == *it) owns = true;
      it = owns ? losers.erase(it) : std::next(it);
    }
  }
  connection->registered = true;
  // The entries already point to the new connection, so closeConnection finds none of these groups
  // under the old one and the listener is told of no disconnection.
  for (const std::shared_ptr<Connection>& old : losers)
    closeConnection(old, "its groups moved to another connection");
  // The filters of requests that started while no client served these groups, or that a
  // client before this one was told.
  std::vector<std::string> kept;
  {
    // The groups were entered in registry_ before this look, while sendStartReqInfo stores its
    // text before it looks for a connection. Whichever comes first, a request starting meanwhile
    // reaches the client by one way or the other, and possibly by both.
    std::lock_guard lock(registry_mutex_);
    for (const cpci::RegisteredGroup& group : registration.groups()) {
      auto found = started_filters_.find(group.name);
      if (found == started_filters_.end()) continue;
      for (const auto& [request, text] : found->second) kept.push_back(text);
    }
  }
  // Sent from copies with the lock free, because a send can wait and other threads need
  // registry_mutex_ to find their connections.
  for (const std::string& text : kept)
    if (!send(*connection, text, Clock::now() + kKeptFiltersDeadline)) {
      GNX_TRACE(trace::kError, "Error writing the filters of started requests to client[%d]",
                connection->fd);
      break;
    }
}

bool CPS_Socket::mayRegister(const Connection& connection,
                             const cpci::CPCRegisterXMLHandler& registration,
                             bool* started_client) {
  GNX_TRACE_BLOCK();
  std::lock_guard lock(registry_mutex_);
  for (const cpci::RegisteredGroup& group : registration.groups()) {
    auto owner = owners_.find(group.name);
    // A group without an entry in owners_ is open to whichever client got as far as registering. A
    // single failed check on an owned group refuses the whole registration.
    if (owner == owners_.end()) continue;
    if (!SameToken(owner->second.launch_token, registration.launchToken())) {
      GNX_TRACE(trace::kError,
                "Client[%d] registration refused: ag=%s belongs to the client program the host "
                "started, and the registration does not carry its launch token",
                connection.fd, group.name.c_str());
      return false;
    }
    // The token is only what the client was told; the connection must be the client's own.
    if (!ProcessGroupHoldsSocket(owner->second.process_group, connection.peer_inode)) {
      GNX_TRACE(trace::kError,
                "Client[%d] registration refused: ag=%s belongs to the client program the host "
                "started, and the connection is not held by that program",
                connection.fd, group.name.c_str());
      return false;
    }
    *started_client = true;
  }
  // The client's descriptors have been looked at: it may now shut its user out of them.
  for (const cpci::RegisteredGroup& group : registration.groups()) {
    auto owner = owners_.find(group.name);
    if (owner != owners_.end() && owner->second.channel) owner->second.channel->Close();
  }
  return true;
}

// Must be called before the started program registers, because a registration is checked against
// the owners known at that moment. A later call for the same group replaces the owner. The channel
// may be null.
void CPS_Socket::setGroupOwner(const std::string& group, const std::string& launch_token,
                               pid_t process_group, std::shared_ptr<LaunchChannel> channel) {
  std::lock_guard lock(registry_mutex_);
  owners_[group] = StartedOwner{launch_token, process_group, std::move(channel)};
}

void CPS_Socket::handleResponse(const std::shared_ptr<Connection>& connection, std::string& line,
                                bool task) {
  GNX_TRACE_BLOCK();
  auto response = std::make_unique<cpci::CPCDataResponseXMLHandler>();
  response->parse(line);
  // A task response without a return code is dropped, as executeTask would have nothing to hand
  // back; its waiter sleeps on.
  if (!response->hasId() || (task && !response->hasReturnCode())) {
    GNX_TRACE(trace::kError, "Unrecognized data: %s", line.c_str());
    return;
  }
  if (!task) {
    std::lock_guard lock(registry_mutex_);
    // Entries stay in registry_ after a disconnect, so this asks whether the group was registered
    // at some time, not whether it is connected now.
    if (!response->hasGroup() || registry_.count(response->attributeGroup()) == 0) {
      GNX_TRACE(trace::kError, "Requested ag %s does not exist",
                response->attributeGroup().c_str());
      return;
    }
  }
  int32_t id = response->id();
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(waiters_mutex_);
    auto found = waiters_.find(id);
    // A response must fit its waiter in kind and connection, so a client cannot answer a request
    // that went to another. A second response to the same id is dropped, too.
    if (found == waiters_.end() || found->second->task != task ||
        found->second->connection != connection || found->second->response) {
      if (task)
        GNX_TRACE(trace::kError, "Received a task response that we are not waiting for");
      else
        GNX_TRACE(trace::kError, "Received response with id %d that no request waits for", id);
      return;
    }
    GNX_TRACE(trace::kDetail, "Received response with id %d, waking waiting thread", id);
    found->second->response = std::move(response);
    // waitFor may erase the waiter as soon as the lock is free; this copy keeps it alive for the
    // notify.
    waiter = found->second;
  }
  // Woken once the lock is free: a thread woken under it would only wake to wait for it.
  waiter->done.notify_all();
}

// Must be called with none of the three mutexes held, since it takes them one after the other. The
// descriptor stays open until the last holder lets go, but shutting the socket down makes a send
// in progress on another thread fail.
void CPS_Socket::closeConnection(const std::shared_ptr<Connection>& connection, const char* why) {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "closing socket %d (%s)", connection->fd, why);
  connection->closed = true;
  held_bytes_ -= connection->held_counted;
  connection->held_counted = 0;
  {
    std::lock_guard lock(connections_mutex_);
    connections_.erase(connection->fd);
  }
  ::shutdown(connection->fd, SHUT_RDWR);
  // A response must come on the connection its request went to: the requests waiting on
  // this one end now instead of at their time-outs.
  std::vector<std::shared_ptr<Waiter>> stranded;
  {
    std::lock_guard lock(waiters_mutex_);
    // Set under waiters_mutex_ so that no wake-up is missed. A request that adds its waiter after
    // this finds lost set on its first check in waitFor and does not sleep.
    connection->lost = true;
    for (auto& [id, waiter] : waiters_)
      if (waiter->connection == connection) stranded.push_back(waiter);
  }
  for (const std::shared_ptr<Waiter>& waiter : stranded) waiter->done.notify_all();
  std::vector<std::string> lost;
  {
    std::lock_guard lock(registry_mutex_);
    for (auto& [name, entry] : registry_)
      if (entry.connection == connection) {
        // Just the connection goes. The entry keeps its version and threaded flag, so
        // isAttrGroupThreaded answers as before.
        entry.connection.reset();
        lost.push_back(name);
      }
  }
  // The listener is called with the lock released, so that it may call back into functions here
  // that take registry_mutex_.
  for (const std::string& group : lost) {
    if (listener_->isShuttingDown())
      GNX_TRACE(trace::kError, "clientSocketWorker called while shutting down");
    else
      listener_->attrGroupDisconnected(group);
  }
}

std::shared_ptr<CPS_Socket::Connection> CPS_Socket::connectionOf(const std::string& group) {
  GNX_TRACE_BLOCK();
  std::lock_guard lock(registry_mutex_);
  auto found = registry_.find(group);
  if (found == registry_.end() || !found->second.connection) {
    GNX_TRACE(trace::kError, "Requested ag %s does not exist", group.c_str());
    return nullptr;
  }
  // The caller's shared pointer keeps the descriptor open while it sends, even if the listener
  // thread closes the connection meanwhile.
  return found->second.connection;
}

void CPS_Socket::markNotConnected(const std::string& group,
                                  const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(registry_mutex_);
  auto found = registry_.find(group);
  // A newer client may have taken the group over since the failed send, and its connection must
  // not be dropped.
  if (found != registry_.end() && found->second.connection == connection)
    found->second.connection.reset();
}

bool CPS_Socket::isAttrGroupConnected(const std::string& group) {
  std::lock_guard lock(registry_mutex_);
  auto found = registry_.find(group);
  return found != registry_.end() && found->second.connection != nullptr;
}

bool CPS_Socket::isAttrGroupThreaded(const std::string& group) {
  std::lock_guard lock(registry_mutex_);
  auto found = registry_.find(group);
  return found != registry_.end() && found->second.threaded;
}

bool CPS_Socket::send(Connection& connection, const std::string& text, Clock::time_point deadline) {
  GNX_TRACE_BLOCK();
  std::lock_guard lock(connection.send_mutex);
  if (connection.broken) return false;
  size_t sent = 0;
  while (sent < text.size()) {
    // The socket does not block, so this may take just part of the text, and the loop goes on from
    // there. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
    ssize_t n = ::send(connection.fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() > 0) {
        pollfd writable{connection.fd, POLLOUT, 0};
        // A poll that times out returns 0 and goes round once more; if send still takes nothing,
        // the time left is no longer positive and the message is given up.
        if (poll(&writable, 1, static_cast<int>(left.count())) >= 0) continue;
        if (errno == EINTR) continue;
      }
      GNX_TRACE(trace::kError, "Client socket %d took no data before the deadline", connection.fd);
    }
    // Part of a line may be on the wire: the stream is no longer usable.
    if (sent > 0) {
      connection.broken = true;
      ::shutdown(connection.fd, SHUT_RDWR);
    }
    return false;
  }
  return true;
}

std::shared_ptr<CPS_Socket::Waiter> CPS_Socket::addWaiter(
    int32_t id, bool task, const std::shared_ptr<Connection>& connection) {
  auto waiter = std::make_shared<Waiter>();
  waiter->id = id;
  waiter->task = task;
  waiter->connection = connection;
  std::lock_guard lock(waiters_mutex_);
  waiters_[id] = waiter;
  return waiter;
}

void CPS_Socket::removeWaiter(int32_t id) {
  std::lock_guard lock(waiters_mutex_);
  waiters_.erase(id);
}

CPS_Socket::WaitEnd CPS_Socket::waitFor(Waiter& waiter, Clock::time_point deadline) {
  std::unique_lock lock(waiters_mutex_);
  waiter.done.wait_until(lock, deadline, [&] {
    return waiter.response != nullptr || waiter.connection->lost || stop_;
  });
  // Erased under the same lock that saw the outcome, so a late response finds no waiter. From here
  // on the requester may read the response without the lock.
  waiters_.erase(waiter.id);
  // A response stored just before the connection was lost still counts. A stop of the server is
  // reported as kNoAnswer, like a time-out.
  if (waiter.response) return WaitEnd::kAnswered;
  return waiter.connection->lost ? WaitEnd::kConnectionLost : WaitEnd::kNoAnswer;
}

void CPS_Socket::traceUnanswered(WaitEnd end, int32_t id, const Waiter& waiter, bool task) {
  GNX_TRACE_BLOCK();
  if (end == WaitEnd::kConnectionLost)
    GNX_TRACE(trace::kError, "Client connection %d closed before request %d was answered",
              waiter.connection->fd, id);
  else if (task)
    GNX_TRACE(trace::kError, "Task request %d got no response in time", id);
  else
    GNX_TRACE(trace::kError, "Data collection timed out for request %d", id);
}

std::unique_ptr<cpci::CPCDataResponseXMLHandler> CPS_Socket::collectData(
    const std::string& group, int32_t* error_flag, int32_t* error_code,
    const std::string& request_started_id, const char* subnode,
    const std::vector<RequestInfoEntry>* filters) {
  GNX_TRACE_FUNCTION();
  // One deadline covers both the sending and the waiting: with 30 seconds allowed and 4 spent
  // sending, 26 are left for the answer. A null result with both error values at 0 means that the
  // request went out and no answer came.
  Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(limits_.collection_timeout_seconds);
  *error_flag = 0;
  *error_code = 0;
  std::shared_ptr<Connection> connection = connectionOf(group);
  if (!connection) {
    *error_flag = 1;
    *error_code = 2;
    return nullptr;
  }
  int32_t id = ++request_counter_;
  std::string message = cpci::DataRequest(id, request_started_id, subnode, group, filters);
  // Added before sending, because the answer can arrive before send returns and would be dropped
  // if no waiter were there.
  std::shared_ptr<Waiter> waiter = addWaiter(id, false, connection);
  if (!send(*connection, message, deadline)) {
    removeWaiter(id);
    GNX_TRACE(trace::kError, "Error writing to client socket when requesting ag: %s socket: %d",
              group.c_str(), connection->fd);
    markNotConnected(group, connection);
    *error_flag = 1;
    *error_code = 1;
    return nullptr;
  }
  if (WaitEnd end = waitFor(*waiter, deadline); end != WaitEnd::kAnswered) {
    traceUnanswered(end, id, *waiter, false);
    return nullptr;
  }
  GNX_TRACE(trace::kDetail, "Data collection got response for request %d", id);
  return std::move(waiter->response);
}

// Works as collectData does but reports through its return value: kGroupNotConnected without a
// client, the caller's cannot_send when the message could not be written, kTaskTimedOut when no
// answer came, whether through time, a lost connection or a stop, and otherwise the client's own
// return code.
int32_t CPS_Socket::executeTask(const std::string& group, const char* command, const char* subnode,
                                const char* user, int32_t cannot_send, PtrVector* instances,
                                PtrVector* outputs) {
  GNX_TRACE_FUNCTION();
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits_.action_timeout_seconds);
  std::shared_ptr<Connection> connection = connectionOf(group);
  if (!connection) return kGroupNotConnected;
  int32_t id = ++request_counter_;
  std::string message = cpci::TaskRequest(id, command ? command : "", user, subnode);
  std::shared_ptr<Waiter> waiter = addWaiter(id, true, connection);
  if (!send(*connection, message, deadline)) {
    removeWaiter(id);
    GNX_TRACE(trace::kError, "Error writing to client socket when requesting ag: %s socket: %d",
              group.c_str(), connection->fd);
    markNotConnected(group, connection);
    return cannot_send;
  }
  if (WaitEnd end = waitFor(*waiter, deadline); end != WaitEnd::kAnswered) {
    traceUnanswered(end, id, *waiter, true);
    return kTaskTimedOut;
  }
  const cpci::CPCDataResponseXMLHandler& response = *waiter->response;
  for (size_t i = 0; i < response.outputValues().size(); ++i) {
    // Entry i of the values and entry i of the instances belong together, and either vector may be
    // null. The copies come from strdup, so they are to be released with free.
    if (outputs) outputs->add(strdup(response.outputValues()[i].c_str()));
    if (instances) instances->add(strdup(response.outputInstances()[i].c_str()));
  }
  GNX_TRACE(trace::kDetail, "Task returned %d", response.taskReturnCode());
  return response.taskReturnCode();
}

// For messages that get no answer: there is no waiter, and a missing client or a failed write is
// traced without telling the caller.
void CPS_Socket::sendNotification(const std::string& group, const std::string& text) {
  GNX_TRACE_BLOCK();
  std::shared_ptr<Connection> connection = connectionOf(group);
  if (!connection) return;
  Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(limits_.collection_timeout_seconds);
  if (!send(*connection, text, deadline)) {
    GNX_TRACE(trace::kError, "Error writing to client socket when requesting ag: %s socket: %d",
              group.c_str(), connection->fd);
  }
}

void CPS_Socket::sendStartReqInfo(const std::string& group, const std::string& request_started_id,
                                  const std::vector<RequestInfoEntry>* filters,
                                  const char* subnode) {
  // A null list means there is nothing to tell, but an empty one is still kept and sent.
  if (filters == nullptr) return;
  const std::string text = cpci::StartRequestInfo(group, request_started_id, *filters, subnode);
  {
    // Kept until the request stops: a client that registers the group later gets it then.
    std::lock_guard lock(registry_mutex_);
    started_filters_[group][FilterKey(request_started_id, subnode)] = text;
  }
  sendNotification(group, text);
}

void CPS_Socket::sendStopReqInfo(const std::string& group, const std::string& request_started_id,
                                 const char* subnode, bool shutting_down) {
  {
    // Removed before the stop is sent, so that a client registering afterwards is not told of a
    // request that has ended.
    std::lock_guard lock(registry_mutex_);
    auto found = started_filters_.find(group);
    if (found != started_filters_.end()) {
      found->second.erase(FilterKey(request_started_id, subnode));
      if (found->second.empty()) started_filters_.erase(found);
    }
  }
  sendNotification(group, cpci::StopRequestInfo(group, request_started_id, shutting_down, subnode));
}

void CPS_Socket::shutdownClient(const std::string& group) {
  // Asks the client to leave; the connection is not closed here.
  sendNotification(group, cpci::Shutdown());
}

// Can be called more than once, as the destructor does after an explicit call. stop_ must be set
// before the wake-up, since run tests it right after poll, and the join comes before the listening
// socket is closed, so that the loop does not poll a closed number.
void CPS_Socket::shutdown() {
  GNX_TRACE_FUNCTION();
  stop_ = true;
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  // A callback of the listener object runs on the listener thread, and a thread cannot join
  // itself; in that case run ends at its next look at stop_.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  std::map<int, std::shared_ptr<Connection>> closing;
  {
    std::lock_guard lock(connections_mutex_);
    closing.swap(connections_);
  }
  for (auto& [fd, connection] : closing) ::shutdown(fd, SHUT_RDWR);
  {
    std::lock_guard lock(registry_mutex_);
    for (auto& [name, entry] : registry_) entry.connection.reset();
  }
  // The lock makes the wake-up certain: a waiter has either not yet tested stop_, and will find it
  // set, or is already asleep and gets the notify.
  std::lock_guard lock(waiters_mutex_);
  for (auto& [id, waiter] : waiters_) waiter->done.notify_all();
}

size_t CPS_Socket::waitingRequests() {
  std::lock_guard lock(waiters_mutex_);
  return waiters_.size();
}

size_t CPS_Socket::openConnections() {
  std::lock_guard lock(connections_mutex_);
  return connections_.size();
}

}  // namespace gnxhost
