// qgn_monitor_double: a stand-in for the monitoring server, for tests.
//
//   qgn_monitor_double [-port N|wk] [-protseq NAME] [-broker] [-name TEXT] [-version N] [-build N]
//                      [-autostart N] [-noutf8] [-old] [-nocompare]
//                      [-sender le|be|ebcdic] [-attributes DIR] [-hex] [-fastsamples THREADS]
//
// It serves the monitoring-server interface on loopback (a port chosen by the
// transport, the given port, or with "wk" the runtime's well-known port as
// its settings give it), and with -broker hosts a local location broker (at
// the address the runtime's local-broker setting names) in which it enters
// itself under -name. -old answers the extended registrations as unknown
// operations; -nocompare leaves a request list without the compare call.
// -sender writes the calls to agents as a little-endian ASCII (the default),
// a big-endian ASCII or a big-endian EBCDIC server would (sender_relay.h).
// -attributes reads the attribute files of DIR, by which rows of the tables they
// describe are shown column by column (DECODED lines); -hex shows every row in
// hexadecimal as well (ROW lines, the only form for tables no file describes).
// -fastsamples puts a relay on the announced port (the given one, or one the system
// chooses) in front of the server's own socket, whose THREADS threads answer the sample
// calls themselves (sample_responder.h; ip.udp only, without -broker).
//
// It prints "READY port=P [broker=B]" once serving, then one report per
// event (REGISTER, SAMPLE and HEARTBEAT stamped with the time they came and
// followed by their ROW lines, STOPPED,
// SUBNODES, REQUESTLIST and ACK with their ENTRY lines, STARTED, HALTED,
// COMPARED, FAULT, ERROR), and reads commands from standard input (see
// control.h; "deploy" answers DEPLOYED with the calls made and the last transfer status).
// End of input or "quit" stops it, after one SUMMARY line per request
// it knew (samples, rows, and how late the samples came).
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "agent_calls.h"
#include "control.h"
#include "monitor.h"
#include "output_writer.h"
#include "qfn/pfm1.h"
#include "qrp/lb.h"
#include "qrp/qrp.h"
#include "sample_responder.h"
#include "server_stubs.h"

namespace {

using namespace monitor;

// The reports go out through a writer thread, so that a serving thread does not wait on
// the pipe to whoever reads them; what is queued is written before the program ends.
OutputWriter g_output(STDOUT_FILENO);

void Print(const std::string& lines) { g_output.Write(lines); }

std::string Hex32(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

// Runs scheduled work, one item at a time, on a thread of its own.
class Worker {
 public:
  Worker() : thread_([this] { Run(); }) {}
  ~Worker() { Stop(); }
  // Runs what is queued, then ends the thread.
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Add(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      work();
      hold.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool done_ = false;
  std::thread thread_;
};

struct Settings {
  Options options;
  std::string port = "0";
  std::string protseq = "ip.udp";  // the family the server listens on
  bool broker = false;
  std::string attributes;  // directory of attribute files
  uint32_t fast_samples = 0;  // threads of the sample responder; 0: none
};

bool ParseArguments(int argc, char** argv, Settings* s) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto number = [&](uint32_t* out) {
      const char* v = nullptr;
      if (!value(&v)) return false;
      char* end = nullptr;
      *out = static_cast<uint32_t>(strtoul(v, &end, 10));
      return *end == '\0';
    };
    const char* v = nullptr;
    if (a == "-port" && value(&v)) {
      s->port = v;
    } else if (a == "-protseq" && value(&v)) {
      s->protseq = v;
    } else if (a == "-broker") {
      s->broker = true;
    } else if (a == "-name" && value(&v)) {
      s->options.name = v;
    } else if (a == "-version") {
      if (!number(&s->options.version)) return false;
    } else if (a == "-build") {
      if (!number(&s->options.build)) return false;
    } else if (a == "-autostart") {
      if (!number(&s->options.autostart)) return false;
    } else if (a == "-noutf8") {
      s->options.utf8 = false;
    } else if (a == "-old") {
      s->options.old_server = true;
    } else if (a == "-nocompare") {
      s->options.compare = false;
    } else if (a == "-attributes" && value(&v)) {
      s->attributes = v;
    } else if (a == "-fastsamples") {
      if (!number(&s->fast_samples) || s->fast_samples == 0 || s->fast_samples > 64) return false;
    } else if (a == "-hex") {
      s->options.hex_rows = true;
    } else if (a == "-sender" && value(&v)) {
      std::string sender = v;
      if (sender == "le") {
        s->options.sender = kLittleAscii;
      } else if (sender == "be") {
        s->options.sender = kBigAscii;
      } else if (sender == "ebcdic") {
        s->options.sender = kBigEbcdic;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  if (s->fast_samples > 0 && (s->protseq != "ip.udp" || s->broker || s->port == "wk")) return false;
  return s->options.name.size() < 64;
}

// Opens the server's socket on loopback, in the family named protseq.
status__t OpenSocket(const std::string& protseq, const std::string& port, uint8_t* address,
                     uint32_t* length) {
  status__t st = 0;
  uint32_t family =
      socket__family_from_name(protseq.c_str(), static_cast<uint32_t>(protseq.size()), &st);
  if (st != 0) return st;
  if (port == "0") {
    rpc__use_family(family, address, length, &st);
    return st;
  }
  uint32_t number = port == "wk" ? 0 : static_cast<uint32_t>(strtoul(port.c_str(), nullptr, 10));
  socket__from_name(family, "127.0.0.1", 9, number, address, length, &st);
  if (st == 0 && number == 0) socket__set_wk_port(address, length, 0, &st);
  if (st == 0) rpc__use_family_wk(family, nullptr, address, length, &st);
  return st;
}

void Start(Monitor& state, const ControlCommand& c) {
  std::optional<AgentEndpoint> agent = state.Agent(c.node);
  if (!agent) return Print("ERROR no agent registered as " + Quote(c.node) + "\n");
  StartRequest request = c.start;
  request.context.proxy_id = state.NextProxyId();
  if (state.options().attributes != nullptr)
    request.layout = state.options().attributes->Find(request.table);
  // The first rows may come before the reply.
  state.rows().Expect(request.context.proxy_id, request.situation, request.table,
                      c.kind == ControlCommand::kReport ? 0 : request.interval_ms);
  StartReply reply;
  uint32_t fault = CallStart(agent->address, c.kind == ControlCommand::kStartClassic, request, &reply,
                             state.options().sender);
  if (fault != 0 || reply.status != 0) state.rows().Forget(request.context.proxy_id);
  if (fault != 0)
    return Print("ERROR start proxy=" + std::to_string(request.context.proxy_id) +
                 " fault=" + Hex32(fault) + "\n");
  state.Started(c.node, reply.context, reply.status);
  Print("STARTED node=" + Quote(c.node) + " proxy=" + std::to_string(reply.context.proxy_id) +
        " agent=" + std::to_string(reply.context.agent_id) + " status=" + Hex32(reply.status) +
        "\n");
}

void Stop(Monitor& state, uint32_t proxy_id) {
  auto request = state.Request(proxy_id);
  std::optional<AgentEndpoint> agent = request ? state.Agent(request->first) : std::nullopt;
  if (!agent) return Print("ERROR no request " + std::to_string(proxy_id) + "\n");
  uint32_t status = 0;
  uint32_t fault = CallHalt(agent->address, request->second, &status, state.options().sender);
  if (fault != 0)
    return Print("ERROR stop proxy=" + std::to_string(proxy_id) + " fault=" + Hex32(fault) + "\n");
  if (status == 0) state.Forget(proxy_id);
  Print("HALTED node=" + Quote(request->first) + " proxy=" + std::to_string(proxy_id) +
        " agent=" + std::to_string(request->second.agent_id) + " status=" + Hex32(status) + "\n");
}

void Compare(Monitor& state, const std::string& node) {
  std::optional<AgentEndpoint> agent = state.Agent(node);
  if (!agent) return Print("ERROR no agent registered as " + Quote(node) + "\n");
  std::vector<StoredRequest> list = state.KeptList(node);
  CompareReply reply;
  uint32_t fault = CallCompare(agent->address, node, list, &reply, state.options().sender);
  if (fault != 0)
    return Print("ERROR compare node=" + Quote(node) + " fault=" + Hex32(fault) + "\n");
  std::string lines = "COMPARED node=" + Quote(node) + " count=" +
                      std::to_string(reply.entries.size()) + " status=" + Hex32(reply.status) +
                      "\n";
  for (const StoredRequest& e : reply.entries) {
    lines += EntryLine(e);
    if (e.agent_id != 0) state.Started(node, ContextInfo{e.proxy_id, e.agent_id}, 0);
  }
  Print(lines);
}

// An agent named by host and port, in the family the double serves on.
void AddAgent(Monitor& state, const ControlCommand& c, const std::string& protseq) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  const uint32_t family =
      socket__family_from_name(protseq.c_str(), static_cast<uint32_t>(protseq.size()), &st);
  if (st == 0)
    socket__from_name(family, c.host.c_str(), static_cast<uint32_t>(c.host.size()), c.port, address,
                      &length, &st);
  if (st != 0) return Print("ERROR agent address status=" + Hex32(st) + "\n");
  state.AddAgent(c.node, std::vector<uint8_t>(address, address + length));
  Print("AGENT node=" + Quote(c.node) + "\n");
}

void Halt(Monitor& state, const ControlCommand& c) {
  std::optional<AgentEndpoint> agent = state.Agent(c.node);
  if (!agent) return Print("ERROR no agent registered as " + Quote(c.node) + "\n");
  uint32_t status = 0;
  uint32_t fault = CallHalt(agent->address, ContextInfo{c.proxy_id, c.agent_id}, &status);
  if (fault != 0)
    return Print("ERROR halt proxy=" + std::to_string(c.proxy_id) + " fault=" + Hex32(fault) + "\n");
  Print("HALTED node=" + Quote(c.node) + " proxy=" + std::to_string(c.proxy_id) +
        " agent=" + std::to_string(c.agent_id) + " status=" + Hex32(status) + "\n");
}

// Sends a local file to the agent's depot, chunks_per_call chunks a call: the first call
// starts the file, the others append. Stops at the first call that fails.
void Deploy(Monitor& state, const ControlCommand& c) {
  std::optional<AgentEndpoint> agent = state.Agent(c.node);
  if (!agent) return Print("ERROR no agent registered as " + Quote(c.node) + "\n");
  std::ifstream in(c.file, std::ios::binary);
  if (!in) return Print("ERROR deploy cannot read " + Quote(c.file) + "\n");
  TransferRequest request;
  request.name = "QGN_MONITOR_DOUBLE";
  request.destination = c.destination;
  size_t calls = 0, bytes = 0;
  uint32_t status = 0;
  bool more = true;
  while (more && status == 0) {
    request.chunks.clear();
    while (request.chunks.size() < c.chunks_per_call) {
      std::vector<uint8_t> chunk(kTransferChunkData);
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      chunk.resize(static_cast<size_t>(in.gcount()));
      if (chunk.empty()) break;
      bytes += chunk.size();
      request.chunks.push_back(std::move(chunk));
    }
    more = request.chunks.size() == c.chunks_per_call && in.peek() != EOF;
    // An empty file is one call without chunks.
    if (request.chunks.empty() && calls > 0) break;
    uint32_t fault = CallFileTransfer(agent->address, request, &status, state.options().sender);
    ++calls;
    if (fault != 0)
      return Print("ERROR deploy call=" + std::to_string(calls) + " fault=" + Hex32(fault) + "\n");
    request.first_chunk = 0;
  }
  Print("DEPLOYED node=" + Quote(c.node) + " destination=" + Quote(c.destination) +
        " calls=" + std::to_string(calls) + " bytes=" + std::to_string(bytes) +
        " status=" + std::to_string(status) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, &settings)) {
    fprintf(stderr,
            "usage: qgn_monitor_double [-port N|wk] [-protseq NAME] [-broker] [-name TEXT] "
            "[-version N] "
            "[-build N] [-autostart N] [-noutf8] [-old] [-nocompare] [-sender le|be|ebcdic] "
            "[-attributes DIR] [-hex] [-fastsamples THREADS]\n");
    return 2;
  }
  AttributeCatalog catalog;
  if (!settings.attributes.empty()) {
    std::string error;
    if (!catalog.AddDirectory(settings.attributes, &error)) {
      fprintf(stderr, "qgn_monitor_double: attribute files: %s\n", error.c_str());
      return 2;
    }
    settings.options.attributes = &catalog;
  }
  Worker worker;
  Monitor state(settings.options, Print, [&worker](std::function<void()> w) { worker.Add(std::move(w)); });
  state.on_request_list = [&state](const std::string& node) { Compare(state, node); };

  status__t st = 0;
  rpc__register(&kServerInterface, ServerStubs(&state), &st);
  // The broker first: it takes the address its setting names.
  uint32_t broker_count = 4, broker_lengths[4] = {};
  uint8_t broker_addresses[4][104] = {};
  if (st == 0 && settings.broker)
    st = QRPL1_CreateBrokers(QRPL_LOCAL_BROKER | QRPL_GLOBAL_BROKER, &broker_count, broker_lengths, broker_addresses);
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  // With the sample responder the server's own socket is one the transport chooses.
  const bool relayed = settings.fast_samples > 0;
  if (st == 0) st = OpenSocket(settings.protseq, relayed ? "0" : settings.port, address, &length);
  std::unique_ptr<SampleResponder> responder;
  uint32_t announced = st == 0 ? socket__inq_port(address, length, &st) : 0;
  if (st == 0 && relayed) {
    st = PFM1_Run([&] {
      responder = std::make_unique<SampleResponder>(
          state, static_cast<uint16_t>(strtoul(settings.port.c_str(), nullptr, 10)),
          static_cast<uint16_t>(announced), settings.fast_samples);
    });
    if (st == 0) announced = responder->port();
  }
  if (st != 0) {
    Print("ERROR start-up status=" + Hex32(st) + "\n");
    return 1;
  }
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(8, &s);
  });

  lb__entry_t entry{};
  bool entered = false;
  std::string ready = "READY port=" + std::to_string(announced);
  if (settings.broker) {
    lb__register(&uuid__nil, &uuid__nil, &kServerLookupId, 0, settings.options.name.c_str(),
                 address, length, &entry, &st);
    entered = st == 0;
    if (!entered) Print("ERROR broker entry status=" + Hex32(st) + "\n");
    if (broker_count > 0)
      ready += " broker=" + std::to_string(socket__inq_port(broker_addresses[0], broker_lengths[0], &st));
  }
  Print(ready + "\n");

  std::string line;
  while (std::getline(std::cin, line)) {
    ControlCommand c;
    std::string error;
    if (!ParseCommand(line, &c, &error)) {
      Print("ERROR " + error + "\n");
      continue;
    }
    if (c.kind == ControlCommand::kQuit) break;
    switch (c.kind) {
      case ControlCommand::kStart:
      case ControlCommand::kStartClassic:
      case ControlCommand::kReport:
        Start(state, c);
        break;
      case ControlCommand::kStop:
        Stop(state, c.proxy_id);
        break;
      case ControlCommand::kCompare:
        Compare(state, c.node);
        break;
      case ControlCommand::kAgent:
        AddAgent(state, c, settings.protseq);
        break;
      case ControlCommand::kHalt:
        Halt(state, c);
        break;
      case ControlCommand::kDeploy:
        Deploy(state, c);
        break;
      default:
        break;
    }
  }
  if (entered) lb__unregister(&entry, &st);
  rpc__shutdown(&st);
  listener.join();
  responder.reset();
  worker.Stop();  // queued calls back to agents use the state below
  Print(state.rows().Summary() + "DONE\n");
  return 0;
}
