// qlb_dataserver_double: a stand-in for the data server, for tests.
//
//   qlb_dataserver_double -forge 121|130 SOCKET [STATUS]   (another process's guesses)
//   qlb_dataserver_double -db FILE [-sender le|be|ebcdic] [-version N] [-build N] [-init N]
//                         [-reserved1 N] [-name TEXT] [-calls yes|no] [-credentials shown]
//                         [-broker ANNOTATION [-broker-object UUID]] [-remote-shutdown yes]
//                         [-dialect FILE [-schemas NAME,...]] [-writable yes] [-relay no]
//
// It serves the data server's interface (version 121, 22 operations) on loopback, at a
// port the transport chooses behind a relay (datagram_relay.h), answering from the SQLite
// FILE (rowset_store.h). It prints "READY port=P" once serving and "CALL op=N" for every
// call (none with "-calls no", for a caller that reads only the first line: nor the
// dialect's SQL and RECORD lines; a path creation's password only as its length unless
// "-credentials shown"), and reads
// commands from standard input, answering each with "OK <command>":
// "silence", "short", "overcount", "return N", "status N", "user NAME PASSWORD" (answers.h;
// "silence" drops the callers' datagrams at the relay; "working" and "trickle" have the relay
// answer every call itself without end), "normal", and "quit" (or the end of
// input), which stops it; "notify V STATUS [from ADDRESS] [rows N] [text N]" calls back
// (callbacks.h) and answers "NOTIFIED v=V rc=N" or "NOTIFY FAILED ...".
// -sender answers as a little-endian ASCII (the default), a big-endian ASCII or a
// big-endian EBCDIC server would: the bodies in the double's codec, the reply headers
// rewritten at the relay. The other options are the server identity a path is made with.
// -dialect runs the statements in the hub's SQL dialect (hub_dialect.h, rowset_store.h).
// -relay no (a little-endian ASCII sender only) announces the runtime's own port: every
// call then takes one hop less, as with a server, and "silence" is refused.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "answers.h"
#include "broker_entries.h"
#include "callbacks.h"
#include "datagram_relay.h"
#include "qrp/qrp.h"

namespace {

using namespace dsdouble;

rpc__if_spec_t Interface() {
  rpc__if_spec_t spec{};
  spec.version = 121;
  spec.opcnt = kOperationCount;
  spec.id.time_high = 0x684152A8;
  spec.id.time_low = 0x52F9;
  spec.id.family = 0x02;
  const uint8_t host[7] = {0xC6, 0xD2, 0x2D, 0xFD, 0x00, 0x00, 0x00};
  std::memcpy(spec.id.host, host, sizeof host);
  return spec;
}
const rpc__if_spec_t kInterface = Interface();

std::mutex g_print;
void Print(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_print);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct DoubleState {
  bool reportCalls = true;
  bool showCredentials = false;
  RowsetStore* store = nullptr;
  Misbehaviour misbehaviour;
  std::mutex lock;  // the store is used by one call at a time
  DatagramRelay* relay = nullptr;
  Sender sender;
  ServerIdentity identity;
  // What the call-backs go by: the last path's requestor socket, the last request's event.
  std::string requestorSocket;
  EventRecord event;
};
DoubleState g_state;

template <uint32_t kOperation>
void Serve(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered, uint32_t room,
           uint32_t, uint8_t** reply, uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  const uint32_t header = static_cast<QRP_handle_head_t*>(h)->data_offset;
  if (g_state.reportCalls) {
    Print("CALL op=" + std::to_string(kOperation));
    if (kOperation == 0)
      Print(CreatePathRecord(request + header, requestLength, g_state.showCredentials));
    if (kOperation == 3) Print(CreateRequestRecord(request + header, requestLength));
    if (kOperation == 8) Print(TakeSampleRecord(request + header, requestLength));
    if (kOperation == 5) Print(SetAttributesRecord(request + header, requestLength));
  }
  std::vector<uint8_t> body;
  {
    std::lock_guard<std::mutex> hold(g_state.lock);
    if (kOperation == 0) g_state.requestorSocket = RequestorSocket(request + header, requestLength);
    if (kOperation == 3) {
      EventRecord event;
      if (CreateRequestEvent(request + header, requestLength, &event)) g_state.event = event;
    }
    body = Answer(kOperation, request + header, requestLength, *g_state.store, g_state.misbehaviour,
                  g_state.sender, g_state.identity);
  }
  const auto length = static_cast<uint32_t>(body.size());
  uint8_t* out = offered;
  if (header + length > room) {
    out = rpc__alloc_pkt(length);
    *mustFree = 0xFF;
  }
  if (length > 0) std::memcpy(out + header, body.data(), length);
  *reply = out;
  *replyLength = length;
  *status = 0;
}

template <uint32_t... k>
constexpr auto ServeTable(std::integer_sequence<uint32_t, k...>) {
  using Fn = void (*)();
  return std::array<Fn, sizeof...(k)>{reinterpret_cast<Fn>(Serve<k>)...};
}
const auto kServeTable = ServeTable(std::make_integer_sequence<uint32_t, kOperationCount>());

void SetBehaviour(Behaviour behaviour) {
  g_state.misbehaviour.behaviour = behaviour;
  if (g_state.relay != nullptr) {
    g_state.relay->SetSilent(behaviour == Behaviour::kSilence);
    g_state.relay->SetStall(Stall::kNone);
  }
}

// A notification to the last path's requestor socket for the last request, its rows those
// of that request's first rowset.
std::string Notify(const NotifyOrder& order) {
  std::vector<uint8_t> body;
  std::string socket;
  {
    std::lock_guard<std::mutex> hold(g_state.lock);
    std::vector<StoredColumn> columns;
    std::vector<StoredRow> rows;
    const uint32_t first = g_state.store->FirstRowsetOfLastRequest();
    const uint32_t rowset = order.rowset != 0 ? order.rowset : first != 0 ? first : kFirstRowset;
    g_state.store->Read(rowset, &columns, &rows);
    body = NotifyBody(order, g_state.event, g_state.sender, columns, rows,
                      g_state.misbehaviour.layout);
    socket = g_state.requestorSocket;
  }
  return CallBack(socket, order, body, g_state.sender);
}

// False when the line is not a command.
bool Obey(const std::string& line) {
  if (line == "normal")
    SetBehaviour(Behaviour::kNormal);
  else if (line == "silence" && g_state.relay != nullptr)
    SetBehaviour(Behaviour::kSilence);
  else if (line == "working" && g_state.relay != nullptr)
    g_state.relay->SetStall(Stall::kWorking);
  else if (line == "trickle" && g_state.relay != nullptr)
    g_state.relay->SetStall(Stall::kTrickle);
  else if (line == "short")
    SetBehaviour(Behaviour::kShort);
  else if (line == "overcount")
    SetBehaviour(Behaviour::kOverCount);
  else if (line == "utf8")
    g_state.misbehaviour.utf8 = true;
  else if (line == "utf8 types")
    g_state.misbehaviour.utf8Types = true;
  else if (line == "layout prefixed")
    g_state.misbehaviour.layout = RowLayout::kLengthPrefixed;
  else if (line == "layout plain")
    g_state.misbehaviour.layout = RowLayout::kPlain;
  else if (line == "layout offsets")
    g_state.misbehaviour.layout = RowLayout::kOffsetIndexed;
  else if (line.rfind("return ", 0) == 0) {
    g_state.misbehaviour.returnValue =
        static_cast<uint32_t>(std::stoul(line.substr(7), nullptr, 0));
    SetBehaviour(Behaviour::kReturn);
  } else if (line == "user" || line.rfind("user ", 0) == 0) {
    const std::string rest = line.size() > 5 ? line.substr(5) : std::string();
    const size_t blank = rest.find(' ');
    std::lock_guard<std::mutex> hold(g_state.lock);
    g_state.identity.user = rest.substr(0, blank);
    g_state.identity.password = blank == std::string::npos ? "" : rest.substr(blank + 1);
  } else if (line.rfind("status ", 0) == 0) {
    g_state.misbehaviour.status = static_cast<uint32_t>(std::stoul(line.substr(7), nullptr, 0));
    SetBehaviour(Behaviour::kStatus);
  } else
    return false;
  return true;
}

// A command as the double confirms it: a user's password masked.
std::string Shown(const std::string& line) {
  if (line.rfind("user ", 0) != 0) return line;
  const size_t blank = line.find(' ', 5);
  return blank == std::string::npos ? line : line.substr(0, blank) + " ********";
}

uint16_t PortOf(const uint8_t* address, uint32_t length) {
  char name[101] = {};
  uint32_t nameLength = 100, port = 0;
  status__t st = 0;
  socket__to_numeric_name(address, length, name, &nameLength, &port, &st);
  return st == 0 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

// Set once the double stops by its own command, so that its listener's end is no remote
// shutdown.
std::atomic<bool> g_stopping{false};

// -forge V SOCKET [STATUS]: the forger's notifications (callbacks.h) and its line, then the
// end; no file is served.
int Forger(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: qlb_dataserver_double -forge 121|130 SOCKET [STATUS]\n");
    return 2;
  }
  const auto version = static_cast<uint32_t>(std::stoul(argv[2]));
  const auto status = argc > 4 ? static_cast<uint32_t>(std::stoul(argv[4])) : 0u;
  Print(Forge(argv[3], version, status, 10, 4));
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "-forge") == 0) return Forger(argc, argv);
  std::string db, sender = "le", brokerAnnotation, brokerObject, dialectFile;
  bool writable = false;
  bool relayed = true;
  std::vector<std::string> schemas;
  bool remoteShutdown = false;
  bool broker = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-db") == 0)
      db = argv[i + 1];
    else if (std::strcmp(argv[i], "-sender") == 0)
      sender = argv[i + 1];
    else if (std::strcmp(argv[i], "-version") == 0)
      g_state.identity.version = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    else if (std::strcmp(argv[i], "-build") == 0)
      g_state.identity.build = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    else if (std::strcmp(argv[i], "-init") == 0)
      g_state.identity.init = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    else if (std::strcmp(argv[i], "-reserved1") == 0)
      g_state.identity.reserved1 = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    else if (std::strcmp(argv[i], "-name") == 0)
      g_state.identity.name = argv[i + 1];
    else if (std::strcmp(argv[i], "-calls") == 0)
      g_state.reportCalls = std::strcmp(argv[i + 1], "no") != 0;
    else if (std::strcmp(argv[i], "-credentials") == 0)
      g_state.showCredentials = std::strcmp(argv[i + 1], "shown") == 0;
    else if (std::strcmp(argv[i], "-broker") == 0) {
      broker = true;
      brokerAnnotation = argv[i + 1];
    } else if (std::strcmp(argv[i], "-broker-object") == 0) {
      brokerObject = argv[i + 1];
    } else if (std::strcmp(argv[i], "-remote-shutdown") == 0) {
      remoteShutdown = std::strcmp(argv[i + 1], "yes") == 0;
    } else if (std::strcmp(argv[i], "-writable") == 0) {
      writable = std::strcmp(argv[i + 1], "yes") == 0;
    } else if (std::strcmp(argv[i], "-relay") == 0) {
      relayed = std::strcmp(argv[i + 1], "no") != 0;
    } else if (std::strcmp(argv[i], "-dialect") == 0) {
      dialectFile = argv[i + 1];
    } else if (std::strcmp(argv[i], "-schemas") == 0) {
      for (std::string list = argv[i + 1]; !list.empty();) {
        const size_t comma = list.find(',');
        schemas.push_back(list.substr(0, comma));
        list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
      }
    }
  }
  if (db.empty() || (sender != "le" && sender != "be" && sender != "ebcdic") ||
      (!relayed && sender != "le")) {
    std::fprintf(stderr,
                 "usage: qlb_dataserver_double -db FILE [-sender le|be|ebcdic] (-relay no with "
                 "-sender le only)\n");
    return 2;
  }
  g_state.sender = Sender{sender != "le", sender == "ebcdic"};
  RowsetStore store(db, writable);
  if (!store.ok()) {
    std::fprintf(stderr, "qlb_dataserver_double: cannot open %s\n", db.c_str());
    return 1;
  }
  HubDialect dialect;
  if (!dialectFile.empty()) {
    std::string why;
    std::function<void(const std::string&)> record;
    if (g_state.reportCalls) record = Print;
    if (!dialect.Load(dialectFile, &why) || !store.UseDialect(&dialect, schemas, record)) {
      std::fprintf(stderr, "qlb_dataserver_double: hub dialect: %s\n",
                   why.empty() ? "the schemas cannot be attached" : why.c_str());
      return 1;
    }
  }
  g_state.store = &store;
  status__t st = 0;
  rpc__register(&kInterface, kServeTable.data(), &st);
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  if (st == 0) rpc__use_family(2, address, &length, &st);
  if (st != 0) {
    std::fprintf(stderr, "qlb_dataserver_double: cannot serve, status 0x%08x\n", st);
    return 1;
  }
  const uint16_t serverPort = PortOf(address, length);
  std::unique_ptr<DatagramRelay> relay;
  if (relayed) {
    relay = std::make_unique<DatagramRelay>(serverPort, g_state.sender, Print);
    if (!relay->ok()) {
      std::fprintf(stderr, "qlb_dataserver_double: no relay socket\n");
      return 1;
    }
  }
  g_state.relay = relay.get();
  const uint16_t announced = relay != nullptr ? relay->port() : serverPort;
  std::unique_ptr<BrokerEntries> entries;
  if (broker) {
    // The server object a node lookup names the server by (nil unless given).
    uuid__t object = uuid__nil;
    status__t decoded = 0;
    if (!brokerObject.empty()) uuid__decode(brokerObject.c_str(), &object, &decoded);
    entries = std::make_unique<BrokerEntries>(kInterface.id, brokerAnnotation, announced, object);
    Print("BROKER status=" + std::to_string(entries->status()));
  }
  if (remoteShutdown) {
    status__t allowed = 0;
    rpc__allow_remote_shutdown(1, nullptr, &allowed);
  }
  std::thread listener([&entries, remoteShutdown] {
    status__t s = 0;
    rpc__listen(4, &s);
    if (remoteShutdown && !g_stopping) {
      // Shut down by a caller: it ends as a server does, entries taken out first, once the
      // relay has passed the runtime's answer on to the caller.
      if (g_state.relay != nullptr) g_state.relay->FinishReplies();
      entries.reset();
      Print("SHUTDOWN remote");
      std::fflush(stdout);
      _exit(0);
    }
  });
  Print("READY port=" + std::to_string(announced));
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    if (line.empty()) continue;
    if (NotifyOrder order; ParseNotifyOrder(line, &order)) {
      Print(Notify(order));
      continue;
    }
    Print(Obey(line) ? "OK " + Shown(line) : "ERROR unknown command " + Shown(line));
  }
  SetBehaviour(Behaviour::kNormal);
  g_stopping = true;
  rpc__shutdown(&st);
  listener.join();
  return 0;
}
