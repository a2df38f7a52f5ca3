#include "monitor.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <utility>

#include "qfn/pfm1.h"

namespace monitor {

std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return text;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string EntryLine(const StoredRequest& e) {
  std::ostringstream s;
  s << "ENTRY proxy=" << e.proxy_id << " agent=" << e.agent_id << " state=" << e.state
    << " type=" << e.sample_type << " update=" << e.update_counter
    << " application=" << Quote(e.application) << " table=" << Quote(e.table)
    << " situation=" << Quote(e.situation) << " date=" << Quote(e.last_date)
    << " root=" << Quote(e.rule_root) << " rule=" << Quote(e.rule_name) << "\n";
  return s.str();
}

namespace {

std::string Status(uint32_t status) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "0x%08x", status);
  return buffer;
}

}  // namespace

Monitor::Monitor(Options options, Print print, Schedule schedule)
    : options_(std::move(options)),
      print_(std::move(print)),
      schedule_(std::move(schedule)),
      rows_(options_.attributes, options_.hex_rows) {}

uint32_t Monitor::NextProxyId() {
  std::lock_guard<std::mutex> hold(lock_);
  return ++last_proxy_id_;
}

RegistrationReply Monitor::Register(uint32_t op, const Registration& r, uint32_t drep,
                                    const std::vector<uint8_t>& caller) {
  RegistrationReply reply;
  reply.version = options_.version;
  reply.build = options_.build;
  reply.autostart = options_.autostart;
  reply.work = MakeWorkBuffer({static_cast<uint8_t>(options_.utf8 ? 1 : 0), 1, options_.name},
                              kLittleAscii);
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto known = agents_.find(r.origin);
    if (known == agents_.end() && agents_.size() >= kMaxNodes) PFM1__Raise(kNoRoom);
    // A node that registers again starts a new heartbeat request.
    if (known != agents_.end()) heartbeats_.erase(known->second.heartbeat);
    reply.heartbeat = ++last_proxy_id_;
    agents_[r.origin] = AgentEndpoint{caller, reply.heartbeat};
    heartbeats_[reply.heartbeat] = r.origin;
  }
  rows_.Expect(reply.heartbeat, "heartbeat", "RNODESTS", 0);
  std::ostringstream s;
  s << "REGISTER op=" << op << " node=" << Quote(r.origin) << " affinity=" << Quote(r.affinity)
    << " port=" << r.listen_port << " level=" << r.level << " caps=" << Status(r.capabilities);
  if (op != kRegister) {
    s << " situations=" << r.situations << " heartbeat=" << reply.heartbeat
      << " work=" << Hex(r.work.bytes.data(), r.work.bytes.size()) << " worksize=" << r.work.size;
    WorkContent content;
    if (ReadWorkContent(r.work, drep, &content))
      s << " flag=" << int{content.flag} << " format=" << int{content.format}
        << " patch=" << Quote(content.text);
  }
  print_(s.str() + "\n");
  return reply;
}

std::string Monitor::NodeOf(uint32_t proxy_id) const {
  auto h = heartbeats_.find(proxy_id);
  if (h != heartbeats_.end()) return h->second;
  auto r = requests_.find(proxy_id);
  return r != requests_.end() ? r->second.first : "?";
}

uint32_t Monitor::Stopped(const StopNotice& n) {
  std::string node;
  {
    std::lock_guard<std::mutex> hold(lock_);
    node = NodeOf(n.context.proxy_id);
  }
  print_("STOPPED node=" + Quote(node) + " proxy=" + std::to_string(n.context.proxy_id) +
         " agent=" + std::to_string(n.context.agent_id) + " status=" + Status(n.status) + "\n");
  return 0;
}

ReceiveTime ReceiveTime::Now() {
  ReceiveTime t;
  t.wall_us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  t.steady = RowReport::Clock::now();
  return t;
}

uint32_t Monitor::TakeSample(const Sample& sample, uint32_t drep) {
  // When the sample came, before any of the double's own work on it: what a reader of the
  // lines measures a delay with, however late it reads them.
  return TakeSample(sample, drep, ReceiveTime::Now());
}

uint32_t Monitor::TakeSample(const Sample& sample, uint32_t drep, const ReceiveTime& received) {
  std::string node;
  bool heartbeat = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    heartbeat = heartbeats_.count(sample.context.proxy_id) != 0;
    node = NodeOf(sample.context.proxy_id);
    // The agent's id of a request it started by itself (the heartbeat) is
    // learnt from its rows, so that the request can be stopped.
    if (node != "?") requests_[sample.context.proxy_id] = {node, sample.context};
  }
  // Built by appending: a stream per sample costs more than the rest of the line.
  std::string lines = heartbeat ? "HEARTBEAT" : "SAMPLE";
  lines.append(" node=").append(Quote(node));
  lines.append(" proxy=").append(std::to_string(sample.context.proxy_id));
  lines.append(" agent=").append(std::to_string(sample.context.agent_id));
  lines.append(" rowsize=").append(std::to_string(sample.row_size));
  lines.append(" rows=").append(std::to_string(sample.rows));
  lines.append(" blocks=").append(std::to_string(sample.blocks));
  lines.append(" received_us=").append(std::to_string(received.wall_us)).append("\n");
  lines += rows_.Rows(sample.context.proxy_id, sample.data.data(), sample.row_size, sample.rows,
                      IsLittle(drep), received.steady);
  print_(lines);
  return 0;
}

uint32_t Monitor::Subnodes(const SubnodeRequest& r) {
  print_("SUBNODES node=" + Quote(r.origin) + " operation=" + Quote(r.operation) +
         " list=" + Quote(r.list) + " affinity=" + Quote(r.affinity) +
         " product=" + Quote(r.product) + " version=" + Quote(r.version) + "\n");
  return 0;
}

void Monitor::ListRecords(const ListRecordsRequest& r) {
  print_("LISTRECORDS word=" + std::to_string(r.word) + " first=" + Quote(r.record.first) +
         " second=" + Quote(r.record.second) + " last=" + std::to_string(r.last) + "\n");
}

std::vector<StoredRequest> Monitor::RequestList(uint32_t op, const RequestListMessage& m) {
  std::string lines = std::string(op == kRequestList ? "REQUESTLIST" : "ACK") +
                      " node=" + Quote(m.node) + " count=" + std::to_string(m.entries.size()) +
                      "\n";
  for (const StoredRequest& e : m.entries) lines += EntryLine(e);
  if (op == kRequestList) {
    std::lock_guard<std::mutex> hold(lock_);
    if (lists_.count(m.node) == 0 && lists_.size() >= kMaxNodes) PFM1__Raise(kNoRoom);
    lists_[m.node] = m.entries;
  } else {
    // The acknowledgement names the agent's ids of the situations it restarted, so that
    // they can be stopped and their rows told apart.
    std::lock_guard<std::mutex> hold(lock_);
    for (const StoredRequest& e : m.entries)
      if (e.proxy_id != 0 && e.agent_id != 0)
        requests_[e.proxy_id] = {m.node, ContextInfo{e.proxy_id, e.agent_id}};
  }
  if (op != kRequestList)
    for (const StoredRequest& e : m.entries)
      if (e.proxy_id != 0 && e.agent_id != 0) rows_.Expect(e.proxy_id, e.situation, e.table, 0);
  print_(lines);
  if (op == kRequestList && options_.compare && on_request_list) {
    std::string node = m.node;
    auto callback = on_request_list;
    schedule_([callback, node] { callback(node); });
  }
  return m.entries;
}

std::vector<StoredRequest> Monitor::KeptList(const std::string& node) {
  std::lock_guard<std::mutex> hold(lock_);
  auto kept = lists_.find(node);
  if (kept == lists_.end()) return {};
  std::vector<StoredRequest>& list = kept->second;
  // A server that wants every situation of the list running: each entry gets a request
  // number of the server's, request status 1 (start it) and situation type 0 (the double
  // runs no reflex situations).
  for (StoredRequest& e : list) {
    if (e.proxy_id == 0) e.proxy_id = ++last_proxy_id_;
    e.state = 1;
    e.sample_type = 0;
    requests_[e.proxy_id] = {node, ContextInfo{e.proxy_id, e.agent_id}};
  }
  return list;
}

std::optional<AgentEndpoint> Monitor::Agent(const std::string& node) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto a = agents_.find(node);
  if (a == agents_.end()) return std::nullopt;
  return a->second;
}

void Monitor::AddAgent(const std::string& node, const std::vector<uint8_t>& address) {
  std::lock_guard<std::mutex> hold(lock_);
  agents_[node] = AgentEndpoint{address, 0};
}

void Monitor::Started(const std::string& node, const ContextInfo& context, uint32_t status) {
  if (status != 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  requests_[context.proxy_id] = {node, context};
}

std::optional<std::pair<std::string, ContextInfo>> Monitor::Request(uint32_t proxy_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto r = requests_.find(proxy_id);
  if (r == requests_.end()) return std::nullopt;
  return r->second;
}

void Monitor::Forget(uint32_t proxy_id) {
  std::lock_guard<std::mutex> hold(lock_);
  requests_.erase(proxy_id);
}

}  // namespace monitor
