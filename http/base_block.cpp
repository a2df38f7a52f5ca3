// Building the base block: debug setting, tables, version, scheme families, ports and line
// limit (with their transport keywords), listen rows and the buffer pool.
#include "base_block.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "settings_table.h"
#include "status_table.h"

namespace qwb {
namespace {

// Builds the one base block of the process and reports parts of it to C callers. Base() returns
// the finished block or has it built by BuildBase(), which copies the constant tables, asks the
// transport what it supports, and then fills in ports and limits. The order matters: ports and
// line limit get defaults before SetPort() and SetMaxLine() may replace them through transport
// keywords, and the listen rows are checked only when the ports are final.
// QWB1_QueryImplementation() copies version and port fields out of the block.
QTR1_stc_t SetPort(uint16_t, void*, const QTR1_keyvalue_t* value, void* user) {
  // Zero is accepted, and BuildBase() then disables the listen rows of that port. 65536 is a
  // syntax error and leaves the earlier value in place.
  if (value->type != QTR1_VALUE_NUMBER || value->first > 65535) return QTR1_STC_SYNTAXERROR;
  *static_cast<uint32_t*>(user) = value->first;
  return QTR1_STC_OK;
}

// Unlike a port, a line limit of zero is refused, and the value set before stays.
QTR1_stc_t SetMaxLine(uint16_t, void*, const QTR1_keyvalue_t* value, void* user) {
  if (value->type != QTR1_VALUE_NUMBER || value->first == 0) return QTR1_STC_SYNTAXERROR;
  *static_cast<uint32_t*>(user) = value->first;
  return QTR1_STC_OK;
}

// Gives plain http and https the address family of the first supported family-specific
// scheme of the same protocol, and disables every scheme the transport cannot carry (https
// without a secure transport).
void SetSchemeFamilies(BaseBlock* base) {
  SchemeRow* schemes = base->db.schemes;
  for (uint32_t i = 0; i < kSchemeCount; ++i) {
    // The low four bits of protseq are the address family, and the mask 0x70 below picks the
    // protocol. Family 0 marks a plain scheme that still needs one.
    uint16_t family = schemes[i].protseq & 0x0F;
    if (family == 0) continue;
    QTR1_queryprotseq_t record{};
    record.length = sizeof record;
    if (QTR1_QueryProtseq(schemes[i].protseq, &record, sizeof record) != QTR1_STC_OK) {
      schemes[i].protseq = 0;
      continue;
    }
    if (family == 4) base->ipv6 = true;
    uint16_t protocol = schemes[i].protseq & 0x70;
    // Only rows before i are looked at, so a plain scheme must precede its family-specific ones in
    // the table. Once filled, its family is no longer 0 and later rows leave it alone, which makes
    // the first supported family win.
    for (uint32_t j = 0; j < i; ++j)
      if (schemes[j].protseq != 0 && (schemes[j].protseq & 0x0F) == 0 && (schemes[j].protseq & 0x70) == protocol)
        schemes[j].protseq = static_cast<uint16_t>(schemes[j].protseq | family);
  }
  // A plain scheme for which no supported family was found still has family 0 and is disabled
  // here.
  for (uint32_t i = 0; i < kSchemeCount; ++i)
    if ((schemes[i].protseq & 0x0F) == 0) schemes[i].protseq = 0;
}

void BuildBase(void* block) {
  RAS1_DECLARE("QWB");
  // Constructs in storage the caller provides. The empty braces zero the plain fields, so ipv6
  // stays false unless a supported scheme sets it.
  auto* base = new (block) BaseBlock{};
  RAS1_ComponentDebug("QWB_DEBUG=QPY_DEBUG=MOVANTA_DEBUG");

  CodeDatabase& db = base->db;
  memcpy(db.schemes, kSchemeRows, sizeof db.schemes);
  memcpy(db.listens, kListenRows, sizeof db.listens);
  BSS1_InitializeLock(&db.media_lock);
  // Rounds up to whole steps with room to grow: (10 + 15 + 31) / 32 * 32 = 32 types, and (250 +
  // 127 + 255) / 256 * 256 = 512 subtypes. The vectors hold pointers, so the rows themselves do
  // not move if a vector grows further.
  db.types.reserve((kBuiltinTypes + 15 + 31) / 32 * 32);
  db.subtypes.reserve((kBuiltinSubtypes + 127 + 255) / 256 * 256);
  for (const MediaType& row : kMediaTypes) db.types.push_back(&row);
  for (const MediaSubtype& row : kMediaSubtypes) db.subtypes.push_back(&row);

  base->transport.length = sizeof base->transport;
  QTR1_QueryImplementation(sizeof base->transport, &base->transport);
  base->major = 6100;
  base->minor = static_cast<uint32_t>(strtoul(kBuildInfo[kBuildSeqnum], nullptr, 10));
  // snprintf cuts a longer text to 127 characters and always ends it with a zero byte.
  snprintf(base->version, sizeof base->version, "%s", kBuildInfo[kBuildDriver]);
  snprintf(base->level, sizeof base->level, "%s", "qwb-level-1");
  base->raw_media = QWB1_MEDIA_TEXT_HTML;
  base->default_media = QWB1_MEDIA_OCTET_STREAM;

  SetSchemeFamilies(base);

  base->http_port = 1920;
  base->https_port = 3661;
  base->line_limit = 32768;
  // The handlers write through the last argument as a uint32_t, so the field passed must have
  // exactly that type.
  QTR1_ConfigKeyword(0, "http", SetPort, QTR1_KEYWORD_RAW, &base->http_port);
  QTR1_ConfigKeyword(0, "https", SetPort, QTR1_KEYWORD_RAW, &base->https_port);
  QTR1_ConfigKeyword(0, "http_maxline", SetMaxLine, QTR1_KEYWORD_RAW, &base->line_limit);

  // Limits on what peers may send us and what our client accepts.
  base->head_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kMaxHead));
  base->header_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kMaxHeaders));
  base->entity_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kMaxEntity));
  base->response_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kMaxResponse));
  base->pipeline_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kPipelineLimit));
  base->output_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kOutputLimit));
  base->connection_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kConnectionLimit));
  int64_t per_peer = qfn::ReadSetting(settings::kPeerConnectionLimit);
  // Zero means a tenth of all connections, but at least one: a limit of 1000 gives 100, and a
  // limit of 5 gives 1 instead of 0, which would leave a peer none.
  if (per_peer == 0) per_peer = base->connection_limit / 10 ? base->connection_limit / 10 : 1;
  base->peer_connection_limit = static_cast<uint32_t>(per_peer);
  int64_t per_prefix = qfn::ReadSetting(settings::kPrefixConnectionLimit);
  // A derived network limit is a fifth of the total, yet never below that of one address: with
  // 1000 connections it is 200, or 300 if a peer may have 300.
  if (per_prefix == 0) per_prefix = std::max<int64_t>(base->connection_limit / 5, per_peer);
  base->prefix_connection_limit = static_cast<uint32_t>(per_prefix);
  base->idle_timeout = static_cast<uint32_t>(qfn::ReadSetting(settings::kIdleTimeout));
  base->head_timeout = static_cast<uint32_t>(qfn::ReadSetting(settings::kHeadTimeout));
  base->request_timeout = static_cast<uint32_t>(qfn::ReadSetting(settings::kRequestTimeout));
  base->entity_budget = static_cast<uint64_t>(qfn::ReadSetting(settings::kEntityBudget));
  int64_t share = qfn::ReadSetting(settings::kConnectionEntityShare);
  // Zero means an eighth of the budget, so 80 MB gives 10 MB.
  base->connection_entity_share = share ? static_cast<uint64_t>(share) : base->entity_budget / 8;
  int64_t network_share = qfn::ReadSetting(settings::kNetworkEntityShare);
  // The derived share is a quarter of the budget, raised to the share of a single address where
  // that is larger: for 80 MB it is 20 MB, or 30 MB when one address may hold 30 MB.
  base->network_entity_share =
      network_share ? static_cast<uint64_t>(network_share)
                    : std::max(base->entity_budget / 4, base->connection_entity_share);
  base->body_timeout = static_cast<uint32_t>(qfn::ReadSetting(settings::kBodyTimeout));
  base->body_grace = static_cast<uint32_t>(qfn::ReadSetting(settings::kBodyGrace));
  base->body_min_rate = static_cast<uint32_t>(qfn::ReadSetting(settings::kBodyMinRate));
  base->body_rate_window = static_cast<uint32_t>(qfn::ReadSetting(settings::kBodyRateWindow));
  base->proxy_timeout = static_cast<uint32_t>(qfn::ReadSetting(settings::kProxyTimeout));
  base->logon_failures = static_cast<uint32_t>(qfn::ReadSetting(settings::kLogonFailures));
  base->logon_window = static_cast<uint32_t>(qfn::ReadSetting(settings::kLogonWindow));
  base->wait_limit = static_cast<uint32_t>(qfn::ReadSetting(settings::kMaxWaiting));

  // Runs after the keywords, which may have changed a port. A row is disabled when its port is 0
  // or the transport does not support its protocol sequence.
  for (ListenRow& row : db.listens) {
    uint32_t port = row.https ? base->https_port : base->http_port;
    QTR1_queryprotseq_t record{};
    record.length = sizeof record;
    if (port == 0 || QTR1_QueryProtseq(row.protseq, &record, sizeof record) != QTR1_STC_OK)
      row.protseq = 0;
  }

  // Failure here does not stop the set-up: the block is still used, and whoever takes the pool
  // must check it for null.
  if (QTR1_NewPool(&base->pool, 4096, 0, 0) != QTR1_STC_OK) {
    base->pool = nullptr;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to create buffer pool\n");
  }
}

BSS1_Descriptor base_descriptor = {sizeof(BaseBlock), BuildBase, nullptr, 0, nullptr};

}  // namespace

BaseBlock* Base() {
  // Acquire pairs with the builder's release: the block is whole once its address shows.
  if (void* block = std::atomic_ref<void*>(base_descriptor.address).load(std::memory_order_acquire))
    return static_cast<BaseBlock*>(block);
  // Taken by callers that still see a null address. Several threads can arrive together, and no
  // lock is held here, so settling on one block is left to the resolver.
  return static_cast<BaseBlock*>(BSS1_ResolveProcess(&base_descriptor, __FILE__, __LINE__));
}

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB1_QueryImplementation(uint32_t length, void* record) {
  RAS1_FUNCTION("QWB");
  // Nothing has been written to the caller's record when this returns.
  if (length < 4 || record == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BUFTOOSMALL));
  BaseBlock* base = Base();
  QWB1_implementation_t info{};
  info.size = sizeof info;
  info.major = base->major;
  info.minor = base->minor;
  // The size copied is that of the destination, so the 128-byte arrays in the block must not
  // become smaller than those of the record.
  memcpy(info.version, base->version, sizeof info.version);
  memcpy(info.level, base->level, sizeof info.level);
  info.http_port = base->http_port;
  info.https_port = base->https_port;
  info.base = 6100;
  // The record is a run of fixed-width fields without padding, so a prefix copy fills
  // exactly the fields the length reaches.
  size_t count = length < sizeof info ? length : sizeof info;
  memset(record, 0, count);
  memcpy(record, &info, count);
  RAS1_RETURN(QWB1_STC_OK);
}
