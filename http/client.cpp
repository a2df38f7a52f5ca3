// The HTTP client: clients (defaults), URI interpretation, and activities that send one
// request and read its response with the message engine.
#include "client.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qtr/qtrb.h"
#include "settings_table.h"
#include "status_table.h"
#include "uri_split.h"

namespace qwb {
namespace {

struct ClientBlock {
  uint32_t version;
  const char* proxy;
  QWB1_client_t client;
};

void BuildClientBlock(void* raw) {
  RAS1_DECLARE("QWB");
  auto* block = new (raw) ClientBlock{};
  block->version = QWB1_VERSION_11;
  if (const char* text = qfn::ReadSetting(settings::kClientVersion)) {
    int row = FindVersion(text);
    if (row >= 0) {
      block->version = static_cast<uint32_t>(row);
    } else if (RAS1_Sync(&RAS1__EPB_) & RAS1_STATE) {
      RAS1_Printf(&RAS1__EPB_, __LINE__, "QWB_CLIENTHTTPVERSION=%s not recognized\n", text);
    }
  }
  block->proxy = qfn::ReadSetting(settings::kClientProxy);
  const char* proxy = block->proxy;
  uint32_t length = proxy ? static_cast<uint32_t>(strlen(proxy)) : 0;
  if (NewClientRecord(&block->client, block->version, length ? proxy : nullptr, length) != QWB1_STC_OK)
    NewClientRecord(&block->client, block->version, nullptr, 0);
}

BSS1_Descriptor client_descriptor = {sizeof(ClientBlock), BuildClientBlock, nullptr, 0, nullptr};

ClientBlock* ClientDefaults() {
  // Acquire pairs with the builder's release: the block is whole once its address shows.
  if (void* block =
          std::atomic_ref<void*>(client_descriptor.address).load(std::memory_order_acquire))
    return static_cast<ClientBlock*>(block);
  return static_cast<ClientBlock*>(BSS1_ResolveProcess(&client_descriptor, __FILE__, __LINE__));
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A proxy text: host and port only.
QWB1_stc_t ProxyAddress(QWB1_client_t client, std::string_view text, uint8_t* address, uint32_t* length,
                        uint32_t* version) {
  RAS1_DECLARE("QWB");
  UriRecord uri;
  QWB1_stc_t status = InterpretURI(&uri, text, 0, client, 0, true);
  if (status != QWB1_STC_OK) return status;
  if (uri.path != "/") return QWB_CODE(QWB1_STC_PROXYPATHERROR);
  memcpy(address, uri.address, uri.address_length);
  *length = uri.address_length;
  if (version) *version = uri.version;
  return QWB1_STC_OK;
}

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Seconds the next wait of the activity may take: its time-out for each piece, cut to
// what is left of the request's deadline (rounded up); 0 once the deadline has passed.
uint32_t WaitSeconds(const QWB0_activity_s* activity) {
  int64_t left = activity->deadline - MonotonicMilliseconds();
  if (left <= 0) return 0;
  auto seconds = static_cast<uint32_t>((left + 999) / 1000);
  uint32_t piece = activity->message.timeout;
  return piece != 0 && piece < seconds ? piece : seconds;
}

QWB1_stc_t DeadlinePassed(const char* peer_action) {
  RAS1_DECLARE("QWB");
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "request deadline of %u s passed while %s\n",
                Base()->request_timeout, peer_action);
  return QWB_QUIET_CODE(QWB1_STC_TIMEOUT);
}

QWB1_stc_t ClientSend(Message* message, QTR1_buffer_t* buffer, bool, void*) {
  RAS1_DECLARE("QWB");
  Link* link = message->link;
  const auto* activity = static_cast<const QWB0_activity_s*>(message->owner);
  uint32_t done = 0;
  QWB1_stc_t result = QWB1_STC_OK;
  while (done < buffer->length) {
    uint32_t sent = 0;
    QTR1_stc_t status = QTR1_SendStream(link->transport, buffer->data + done, buffer->length - done, &sent);
    if (status == QTR1_STC_NOTREADY) {
      uint32_t seconds = WaitSeconds(activity);
      if (seconds == 0) {
        result = DeadlinePassed("sending");
        break;
      }
      if (QTR1_Wait(link->transport, 2, seconds) != QTR1_STC_OK) {
        result = QWB_CODE(QWB1_STC_CONNECTIONABANDONED);
        break;
      }
      continue;
    }
    if (status != QTR1_STC_OK) {
      result = QWB_CODE(QWB1_STC_CONNECTIONABANDONED);
      break;
    }
    done += sent;
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_OUTPUT)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "sent, length=%lu\n", static_cast<unsigned long>(done));
  QTR1_FreeBuffer(buffer);
  return result;
}

QWB1_activity_t ActivityOf(QWB1_activity_t activity) {
  if (activity == nullptr || activity->word != &activity->message ||
      activity->message.self != &activity->message)
    return nullptr;
  return activity;
}

// The status line of a response.
void StatusLine(QWB1_activity_t activity, bool* skipping) {
  Message& message = activity->message;
  Link& link = activity->link;
  std::string_view line(link.current, link.current_length);
  link.state = kStateHeaders;
  size_t end = line.find(' ');
  std::string_view version = line.substr(0, end);
  int code = FindVersion(version);
  if (code >= 0) {
    message.version = static_cast<uint32_t>(code);
    if (code <= static_cast<int>(QWB1_VERSION_10)) link.flags &= ~kLinkKeepAlive;
    if (code == QWB1_VERSION_09) link.flags |= kLinkCloseAfter;
  }
  QWB0_Header(&message, QWB1_HDR_SYS_RESPONSEVERSION, version.data(), static_cast<uint32_t>(version.size()));
  std::string_view rest = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  size_t start = rest.find_first_not_of(' ');
  rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
  size_t stop = rest.find(' ');
  std::string_view number = rest.substr(0, stop);
  uint32_t http = static_cast<uint32_t>(strtoul(std::string(number).c_str(), nullptr, 10));
  const StatusRow* row = StatusRowForHttp(http);
  activity->result_status = row ? row->value : 0;
  *skipping = false;
  message.flags &= ~kMsgSkipHeaders;
  if (http == 100) {
    *skipping = true;
    message.flags |= kMsgSkipHeaders;
  }
  if ((http >= 100 && http < 200) || http == 204 || http == 304) message.flags |= kMsgNoEntity;
  if (!*skipping) {
    QWB0_Header(&message, QWB1_HDR_SYS_RESPONSESTATUS, number.data(), static_cast<uint32_t>(number.size()));
    std::string_view reason = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
    size_t first = reason.find_first_not_of(' ');
    reason = first == std::string_view::npos ? std::string_view() : reason.substr(first);
    while (!reason.empty() && reason.back() == ' ') reason.remove_suffix(1);
    QWB0_Header(&message, QWB1_HDR_SYS_RESPONSEREASON, reason.data(), static_cast<uint32_t>(reason.size()));
  }
}

}  // namespace

QWB1_client_t DefaultClient() { return ClientDefaults()->client; }

QWB1_stc_t NewClientRecord(QWB1_client_t* out, uint32_t version, const char* proxy, uint32_t proxy_length) {
  RAS1_DECLARE("QWB");
  *out = nullptr;
  BaseBlock* base = Base();
  if (version == kNoVersion) {
    ClientBlock* defaults = ClientDefaults();
    version = defaults->version;
  }
  if (version >= kVersionCount) return QWB_CODE(QWB1_STC_BADVERSION);
  auto* client = new (std::nothrow) QWB0_client_s{};
  if (client == nullptr) return QWB_CODE(QWB1_STC_NOMEMORY);
  client->self = client;
  client->version = version;
  client->timeout = 120;
  snprintf(client->agent, sizeof client->agent, "QWB/%u.%u (%.100s)", base->major, base->minor, base->version);
  if (proxy && proxy_length) {
    uint32_t chosen = version;
    QWB1_stc_t status = ProxyAddress(client, std::string_view(proxy, proxy_length), client->proxy,
                                     &client->proxy_length, &chosen);
    if (status != QWB1_STC_OK) {
      delete client;
      return status;
    }
    client->version = chosen;
  }
  *out = client;
  return QWB1_STC_OK;
}

QWB1_stc_t InterpretURI(UriRecord* record, std::string_view text, uint32_t options, QWB1_client_t client,
                        uint16_t protseq, bool resolve) {
  RAS1_DECLARE("QWB");
  BaseBlock* base = Base();
  if (text.find_first_of("\r\n") != std::string_view::npos) return QWB_CODE(QWB1_STC_URICONTAINSBADCHARACTERS);
  if (client == nullptr) client = DefaultClient();
  *record = UriRecord{};
  record->version = client->version;
  record->options = client->options | options;
  memcpy(record->proxy, client->proxy, sizeof record->proxy);
  record->proxy_length = client->proxy_length;
  record->timeout = client->timeout;
  memcpy(record->agent, client->agent, sizeof record->agent);
  UriParts parts = SplitUri(text);
  switch (parts.shape) {
    case UriShape::kAbsolute:
    case UriShape::kAuthority:
      break;
    case UriShape::kAbsolutePath:
      return QWB_QUIET_CODE(QWB1_STC_ABSPATHURIDISALLOWED);
    case UriShape::kRelativePath:
      return QWB_CODE(QWB1_STC_RELPATHURIDISALLOWED);
    case UriShape::kTooShort:
      return QWB_CODE(QWB1_STC_URITOOSHORT);
    case UriShape::kNoAuthority:
      return QWB_CODE(QWB1_STC_URIAUTHORITYREQUIRED);
  }
  std::string_view scheme = parts.shape == UriShape::kAbsolute ? parts.scheme : "http";
  std::string_view authority = parts.authority;
  std::string_view path = parts.path.empty() ? "/" : parts.path;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_INPUT)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "scheme=\"%.*s\", auth=\"%.*s\", path=\"%.*s\"\n",
                static_cast<int>(scheme.size()), scheme.data(), static_cast<int>(authority.size()), authority.data(),
                static_cast<int>(path.size()), path.data());
  // Scheme options: "http(=1.0,-CLOSE)".
  if (scheme.size() > 2 && scheme.back() == ')') {
    size_t open = scheme.find('(');
    if (open == std::string_view::npos) return QWB_CODE(QWB1_STC_BADURISCHEME);
    std::string_view list = scheme.substr(open + 1, scheme.size() - open - 2);
    scheme = scheme.substr(0, open);
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view entry = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (entry.empty()) continue;
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Scheme option in %.*s: %.*s\n", static_cast<int>(text.size()),
                    text.data(), static_cast<int>(entry.size()), entry.data());
      if (entry.front() == '=') {
        int version = FindVersion("HTTP/" + std::string(entry.substr(1)));
        if (version < 0) return QWB_CODE(QWB1_STC_BADREQUESTVERSION);
        record->version = static_cast<uint32_t>(version);
        continue;
      }
      bool clear = entry.front() == '-';
      if (entry.front() == '-' || entry.front() == '+') entry.remove_prefix(1);
      uint32_t bit = SameText(entry, "CLOSE")       ? QWB1_OPTION_CLOSE
                     : SameText(entry, "MANUAL")    ? QWB1_OPTION_MANUAL
                     : SameText(entry, "IGNCNTLEN") ? QWB1_OPTION_IGNCNTLEN
                     : SameText(entry, "OPTCNTLEN") ? QWB1_OPTION_OPTCNTLEN
                                                    : 0;
      if (bit == 0) return QWB_CODE(QWB1_STC_INVALIDSCHEMEOPTION);
      if (clear) {
        record->options &= ~bit;
      } else {
        record->options |= bit;
      }
    }
  }
  int found = -1;
  for (uint32_t i = 0; i < kSchemeCount; ++i) {
    const SchemeRow& row = base->db.schemes[i];
    if (row.protseq != 0 && SameText(std::string_view(row.name, row.length), scheme)) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0) return QWB_CODE(QWB1_STC_BADURISCHEME);
  const SchemeRow& row = base->db.schemes[found];
  record->scheme = static_cast<uint32_t>(found);
  record->port = row.default_port;
  record->protseq = protseq ? protseq : row.protseq;
  HostPort split = SplitHostPort(authority);
  std::string_view host = split.host;
  if (split.has_port) {
    std::string_view port = split.port;
    if (!AllDigits(port) || port.size() > 5) return QWB_CODE(QWB1_STC_URIBADENDPOINTVALUE);
    uint32_t value = static_cast<uint32_t>(strtoul(std::string(port).c_str(), nullptr, 10));
    if (value == 0 || value > 65535) return QWB_CODE(QWB1_STC_URIBADENDPOINTVALUE);
    record->port = value;
  }
  if (host.empty()) return QWB_CODE(QWB1_STC_URIAUTHORITYREQUIRED);
  std::string lookup(host);
  if (host.front() == '[' || host.front() == '(') {
    if (!base->ipv6) return QWB_CODE(QWB1_STC_TRANSPORTNOTAVAILABLE);
    record->protseq = static_cast<uint16_t>((record->protseq & ~0x0F) | 4);
    lookup = std::string(host.substr(1, host.size() >= 2 ? host.size() - 2 : 0));
  }
  record->host = std::string(host);
  record->path = std::string(path);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_INPUT)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "protseq=%04X, ep=%lu, auth=%.*s\n", record->protseq,
                static_cast<unsigned long>(record->port), static_cast<int>(host.size()), host.data());
  if (resolve) {
    record->address_length = sizeof record->address;
    if (QTR1_StringToAddress(record->protseq, lookup.c_str(), static_cast<uint32_t>(lookup.size()), record->port,
                             record->address, &record->address_length) != QTR1_STC_OK)
      return QWB_CODE(QWB1_STC_URIAUTHORITYUNKNOWN);
  }
  return QWB1_STC_OK;
}

// While it lives, a secure connection this thread makes must prove the URL's host: the
// server's certificate is checked against the name the user gave, not only the address
// it resolved to. A request through a proxy connects to the proxy in the clear.
class ExpectedPeer {
 public:
  explicit ExpectedPeer(const UriRecord& uri) {
    if ((uri.protseq & 0x70) != 0x30 || uri.proxy_length != 0) return;
    name_ = uri.host;
    if (name_.size() > 2 && (name_.front() == '[' || name_.front() == '('))
      name_ = name_.substr(1, name_.size() - 2);
    previous_ = QTRB_SecurePeerName(name_.c_str());
    set_ = true;
  }
  ~ExpectedPeer() {
    if (set_) QTRB_SecurePeerName(previous_);
  }
  ExpectedPeer(const ExpectedPeer&) = delete;
  ExpectedPeer& operator=(const ExpectedPeer&) = delete;

 private:
  std::string name_;
  const char* previous_ = nullptr;
  bool set_ = false;
};

QWB1_stc_t NewActivity(QWB1_activity_t* out, const UriRecord& uri, uint32_t method, uint32_t count,
                       const QWB1_header_t* headers) {
  RAS1_DECLARE("QWB");
  *out = nullptr;
  if (method >= kMethodCount) return QWB_QUIET_CODE(QWB1_STC_BADREQUESTMETHOD);
  std::string path = uri.path.empty() ? "/" : uri.path;
  ExpectedPeer expected(uri);
  QTR1_ccb_t* circuit = nullptr;
  for (int attempt = 0; attempt < 10 && circuit == nullptr; ++attempt) {
    QTR1_stc_t status = uri.proxy_length ? QTR1_Call(&circuit, uri.proxy, uri.proxy_length, 0)
                                         : QTR1_Call(&circuit, uri.address, uri.address_length, 0);
    if (status != QTR1_STC_OK) {
      return uri.proxy_length ? QWB_QUIET_CODE(QWB1_STC_PROXYNOTFOUND) : QWB_CODE(QWB1_STC_URIAUTHORITYNOTFOUND);
    }
    uint8_t probe[1];
    uint32_t length = 0;
    if (QTR1_ReceiveOn(circuit, probe, &length) != QTR1_STC_NOTREADY) {
      QTR1_Abandon(circuit);
      QTR1_Drop(circuit);
      circuit = nullptr;
    }
  }
  if (circuit == nullptr) return QWB_CODE(QWB1_STC_CONNECTIONABANDONED);
  auto* activity = new (std::nothrow) QWB0_activity_s{};
  if (activity == nullptr) {
    QTR1_Abandon(circuit);
    QTR1_Drop(circuit);
    return QWB_CODE(QWB1_STC_NOMEMORY);
  }
  activity->word = &activity->message;
  activity->deadline = MonotonicMilliseconds() + int64_t{Base()->request_timeout} * 1000;
  if (MessageInit(&activity->message, activity, &activity->link) != QWB1_STC_OK) {
    QTR1_Abandon(circuit);
    QTR1_Drop(circuit);
    delete activity;
    return QWB_CODE(QWB1_STC_UNAVAILABLE);
  }
  Message& message = activity->message;
  Link& link = activity->link;
  link.transport = circuit;
  link.entity_limit = Base()->response_limit;
  message.version = uri.version;
  message.flush = ClientSend;
  message.timeout = uri.timeout;
  const NamedRow& name = kMethods[method];
  const NamedRow& version = kVersions[uri.version];
  if (uri.proxy_length) {
    QWB0_Printf(&message, "%.*s http://%s:%u%s %.*s\n", static_cast<int>(name.length), name.name, uri.host.c_str(),
                uri.port, path.c_str(), static_cast<int>(version.length), version.name);
  } else {
    QWB0_Printf(&message, "%.*s %s %.*s\n", static_cast<int>(name.length), name.name, path.c_str(),
                static_cast<int>(version.length), version.name);
  }
  if (method == QWB1_METHOD_HEAD) {
    message.flags |= kMsgNoEntity;
    activity->head = true;
  }
  if (uri.version == QWB1_VERSION_09) {
    link.flags |= kLinkCloseAfter;
    message.flags |= kMsgEntityHeader;
    message.inbound_media = QWB1_MEDIA_TEXT_HTML;
  } else {
    if (method == QWB1_METHOD_POST || method == QWB1_METHOD_PUT) message.flags |= kMsgEntityAllowed;
    QWB0_Printf(&message, "Accept: */*\nUser-Agent: %s\n", uri.agent);
    QWB0_SendHeaders(&message, count, headers);
    bool has_host = false;
    for (uint32_t i = 0; i < count; ++i)
      if (headers[i].code == QWB1_HDR_HOST && headers[i].length) has_host = true;
    if (!has_host) QWB0_Printf(&message, "Host: %s:%lu\n", uri.host.c_str(), static_cast<unsigned long>(uri.port));
    if (uri.options & QWB1_OPTION_CLOSE) {
      link.flags |= kLinkCloseAfter;
    } else if (uri.version == QWB1_VERSION_11) {
      link.flags |= kLinkKeepAlive;
    }
  }
  if (uri.options & QWB1_OPTION_IGNCNTLEN) message.flags |= kMsgIgnoreLength;
  if (uri.options & QWB1_OPTION_OPTCNTLEN) message.flags |= kMsgOptionalLength;
  if (uri.options & QWB1_OPTION_CUTATLIMIT) link.flags |= kLinkCutAtLimit;
  *out = activity;
  return QWB1_STC_OK;
}

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB1_NewClient(QWB1_client_t* handle, uint32_t version, const char* proxy,
                                     uint32_t proxy_length) {
  RAS1_FUNCTION("QWB");
  RAS1_RETURN(NewClientRecord(handle, version, proxy, proxy_length));
}

extern "C" QWB1_stc_t QWB1_DeleteClient(QWB1_client_t* handle) {
  if (handle && *handle) {
    (*handle)->self = nullptr;
    delete *handle;
    *handle = nullptr;
  }
  return QWB1_STC_OK;
}

extern "C" QWB1_stc_t QWB1_ClientOptions(QWB1_client_t handle, uint32_t length, const void* record,
                                         void* old_record) {
  RAS1_FUNCTION("QWB");
  if (length == 0 || length > sizeof(QWB1_clientoptions_t)) RAS1_RETURN(QWB_CODE(QWB1_STC_BADSTRUCTURELENGTH));
  QWB1_client_t client = handle ? handle : DefaultClient();
  QWB1_clientoptions_t old{};
  QWB1_clientoptions_t wanted{};
  if (record) memcpy(&wanted, record, length);
  QWB1_stc_t result = QWB1_STC_OK;
  if (length > 3) {
    old.options = client->options;
    if (record) client->options = wanted.options;
  }
  if (length > 7 && result == QWB1_STC_OK) {
    old.version = client->version;
    if (record) {
      if (wanted.version >= kVersionCount) {
        result = QWB_CODE(QWB1_STC_BADVERSION);
      } else {
        client->version = wanted.version;
      }
    }
  }
  if (length > 266 && result == QWB1_STC_OK) {
    if (client->proxy_length) {
      char name[300];
      uint32_t name_length = sizeof name - 1;
      uint32_t port = 0;
      if (QTR1_AddressToName(client->proxy, client->proxy_length, name, &name_length, &port) != QTR1_STC_OK) {
        result = QWB_CODE(QWB1_STC_ADDRESSTOSTRINGERROR);
      } else {
        std::string_view text(name, name_length);
        size_t colon = text.find(':');
        if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
        int written = snprintf(old.proxy, sizeof old.proxy, "http://%.*s:%u", static_cast<int>(text.size()),
                               text.data(), port);
        if (written < 0 || written >= static_cast<int>(sizeof old.proxy)) {
          result = QWB_CODE(QWB1_STC_STRINGTOOLONG);
        } else {
          old.proxy_length = static_cast<uint32_t>(written);
        }
      }
    }
    if (record && result == QWB1_STC_OK) {
      if (wanted.proxy_length == 0) {
        client->proxy_length = 0;
      } else {
        uint32_t length_in = wanted.proxy_length < sizeof wanted.proxy ? wanted.proxy_length : sizeof wanted.proxy;
        result = ProxyAddress(client, std::string_view(wanted.proxy, length_in), client->proxy,
                              &client->proxy_length, nullptr);
      }
    }
  }
  if (length > 394 && result == QWB1_STC_OK) {
    memcpy(old.agent, client->agent, sizeof old.agent);
    if (record) {
      size_t agent_length = strnlen(wanted.agent, sizeof wanted.agent);
      if (agent_length >= 128) {
        result = QWB_CODE(QWB1_STC_AGENTSTRINGTOOLONG);
      } else if (agent_length == 0) {
        result = QWB_CODE(QWB1_STC_AGENTSTRINGOMITTED);
      } else {
        memcpy(client->agent, wanted.agent, agent_length);
        client->agent[agent_length] = '\0';
      }
    }
  }
  if (length > 399 && result == QWB1_STC_OK) {
    old.timeout = client->timeout;
    if (record) client->timeout = wanted.timeout;
  }
  if (old_record) memcpy(old_record, &old, length);
  RAS1_RETURN(result);
}

extern "C" QWB1_stc_t QWB1_NewActivity(QWB1_client_t client, QWB1_activity_t* activity, const char* url,
                                       uint32_t url_length, uint32_t method, uint32_t count,
                                       const QWB1_header_t* headers) {
  RAS1_FUNCTION("QWB");
  *activity = nullptr;
  if (client == nullptr) client = DefaultClient();
  UriRecord uri;
  QWB1_stc_t status = InterpretURI(&uri, std::string_view(url ? url : "", url ? url_length : 0), 0, client, 0,
                                   client->proxy_length == 0);
  if (status != QWB1_STC_OK) RAS1_RETURN(status);
  RAS1_RETURN(NewActivity(activity, uri, method, count, headers));
}

extern "C" QWB1_stc_t QWB1_RequestActivity(QWB1_activity_t handle, QWB1_headers_t** response) {
  RAS1_FUNCTION("QWB");
  if (response) *response = nullptr;
  QWB1_activity_t activity = ActivityOf(handle);
  if (activity == nullptr) {
    Message* message = MessageOf(handle);
    RAS1_RETURN(QWB_CODE(message && (message->flags & kMsgRequest) ? QWB1_STC_SERVERACTIVITY : QWB1_STC_BADHANDLE));
  }
  Message& message = activity->message;
  Link& link = activity->link;
  BaseBlock* base = Base();
  message.flags &= ~kMsgEntityAllowed;
  if (!(message.flags & kMsgHeadEnded)) {
    if (message.flags & kMsgEntityDeclared) {
      QWB0_Transfer(&message);
    } else {
      QWB0_EndHeaders(&message);
      message.flags |= kMsgHeadEnded;
    }
  }
  if (message.version == QWB1_VERSION_09) {
    link.state = kStateEntity;
    link.flags |= kLinkCloseAfter;
  }
  if (message.formatter) BSS1_FlushFormat(message.formatter);
  QWB1_stc_t sent = QWB0_Flush(&message, true);
  if (sent != QWB1_STC_OK && sent != QWB1_STC_NOCONTENT) {
    link.flags |= kLinkClosed;
    RAS1_RETURN(sent);
  }
  // The response.
  message.flags &= ~(kMsgRequest | kMsgEntityHeader);
  QTR1_buffer_t* buffer = nullptr;
  if (base->pool == nullptr || QTR1_GetBuffer(&buffer, base->pool, 0) != QTR1_STC_OK)
    RAS1_RETURN(QWB_CODE(QWB1_STC_RESOURCEUNAVAILABLE));
  uint8_t* area = buffer->data;
  uint32_t capacity = buffer->capacity;
  QWB1_stc_t result = QWB1_STC_NOTREADY;
  bool skipping = false;
  while (result != QWB1_STC_ENDOFDATA) {
    buffer->data = area;
    buffer->length = capacity;
    uint32_t length = capacity;
    QTR1_stc_t status = QTR1_ReceiveOn(link.transport, area, &length);
    if (status == QTR1_STC_NOTREADY) {
      uint32_t seconds = WaitSeconds(activity);
      if (seconds == 0) {
        result = DeadlinePassed("reading the response");
        break;
      }
      QTR1_stc_t waited = QTR1_Wait(link.transport, 1, seconds);
      if (waited == QTR1_STC_OK) continue;
      status = QTR1_STC_DISCONNECTED == waited ? waited : QTR1_STC_NOTREADY;
      if (status == QTR1_STC_NOTREADY) {
        result = QWB_CODE(QWB1_STC_CONNECTIONABANDONED);
        break;
      }
    }
    if (status == QTR1_STC_OK && length == 0) status = QTR1_STC_DISCONNECTED;
    if (status != QTR1_STC_OK) {
      // The end of the connection is the end of an entity read to that end.
      if (status == QTR1_STC_DISCONNECTED && link.state == kStateEntity && link.remaining == 0 &&
          !(link.flags & kLinkChunked)) {
        result = QWB1_STC_ENDOFDATA;
      } else {
        result = QWB_CODE(QWB1_STC_CONNECTIONABANDONED);
      }
      break;
    }
    buffer->length = length;
    while (buffer->length > 0) {
      int row = -1;
      result = QWB0_Receive(&base->db, &link, &message, buffer, &row);
      if (result == QWB1_STC_OK && link.state == kStateStart) {
        StatusLine(activity, &skipping);
        result = QWB1_STC_NOTREADY;
      } else if (result == QWB1_STC_OK) {
        result = QWB1_STC_NOTREADY;  // a cookie line
      } else if (result == QWB1_STC_ENDOFDATA && skipping) {
        link.state = kStateStart;
        message.flags &= ~(kMsgSkipHeaders | kMsgNoEntity);
        if (activity->head) message.flags |= kMsgNoEntity;
        skipping = false;
        result = QWB1_STC_NOTREADY;
      } else if (result != QWB1_STC_NOTREADY) {
        break;
      }
    }
    if (result != QWB1_STC_NOTREADY && result != QWB1_STC_ENDOFDATA) break;
  }
  buffer->data = area;
  QTR1_FreeBuffer(buffer);
  if (result != QWB1_STC_ENDOFDATA) {
    link.flags |= kLinkClosed | kLinkCloseAfter;
    QTR1_Abandon(link.transport);
    RAS1_RETURN(result);
  }
  if (link.entity_first) {
    message.entity_first = link.entity_first;
    message.entity_last = link.entity_last;
    link.entity_first = link.entity_last = nullptr;
  }
  message.inbound_length = link.received;
  if (!(message.flags & kMsgNoEntity)) message.flags |= kMsgEntityReceived;
  link.state = kStateStart;
  if (response) *response = &message.store;
  const StatusRow* row = activity->result_status ? &StatusRowOf(activity->result_status) : nullptr;
  RAS1_RETURN(row && row->value != QWB1_STC_OK ? row->value : QWB1_STC_OK);
}

extern "C" int QWB1_ResponseCut(QWB1_activity_t handle) {
  QWB1_activity_t activity = ActivityOf(handle);
  return activity != nullptr && (activity->link.flags & kLinkEntityCut) ? 1 : 0;
}

extern "C" QWB1_stc_t QWB1_ActivityDeadline(QWB1_activity_t handle, uint32_t milliseconds) {
  RAS1_FUNCTION("QWB");
  QWB1_activity_t activity = ActivityOf(handle);
  if (activity == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  activity->deadline =
      std::min(activity->deadline, MonotonicMilliseconds() + int64_t{milliseconds});
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_ActivityTimeLimit(QWB1_activity_t handle, uint32_t milliseconds) {
  RAS1_FUNCTION("QWB");
  QWB1_activity_t activity = ActivityOf(handle);
  if (activity == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  activity->deadline = MonotonicMilliseconds() + int64_t{milliseconds};
  RAS1_RETURN(QWB1_STC_OK);
}

extern "C" QWB1_stc_t QWB1_DeleteActivity(QWB1_activity_t handle) {
  RAS1_FUNCTION("QWB");
  QWB1_activity_t activity = ActivityOf(handle);
  if (activity == nullptr) {
    Message* message = MessageOf(handle);
    RAS1_RETURN(QWB_CODE(message && (message->flags & kMsgRequest) ? QWB1_STC_SERVERACTIVITY : QWB1_STC_BADHANDLE));
  }
  QWB0_EndActivity(&activity->message);
  if (activity->link.flags & (kLinkCloseAfter | kLinkClosed)) QTR1_Abandon(activity->link.transport);
  QTR1_Drop(activity->link.transport);
  LinkReset(&activity->link);
  activity->message.self = nullptr;
  activity->word = nullptr;
  delete activity;
  RAS1_RETURN(QWB1_STC_OK);
}
