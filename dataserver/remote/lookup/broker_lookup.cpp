// SQL1_LbLookupHub, SQL1_LbLookup and SQL1_DestroyLbLookup: data servers found in the
// location brokers. Each lookup makes at most two broker calls; the store's reachability
// bit says whether the broker answered the last one, and a broker that was reachable and
// is now unavailable is asked once more.
#include <cstdio>
#include <cstring>
#include <string>

#include "entry_match.h"
#include "lookup_list.h"
#include "qfn/ras1.h"
#include "qlbcore/dsr_messages.h"
#include "qlbcore/global_store.h"
#include "qlbcore/location.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/lookup.h"
#include "qlbreq/requester.h"
#include "qrp/status.h"

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

using qlbreq::lookup::kEntriesPerBuffer;
using qlbreq::lookup::kExcluded;
using qlbreq::lookup::LookupList;
using qlbreq::lookup::Match;
using qlbreq::lookup::ResultBuffer;

constexpr char kHubType[] = "5e3d780a8a39.02.81.00.e7.48.00.00.00";
constexpr char kEibType[] = "5e3d78125901.02.81.00.e7.48.00.00.00";
constexpr int kMaxBrokerCalls = 2;
constexpr size_t kAnnotationField = sizeof(lb__entry_t::annotation);

constexpr int32_t kBadParameter = 1;
constexpr int32_t kNotFound = 5;
constexpr int32_t kNoUsableAddress = 6;
constexpr int32_t kNoStorage = 7;
constexpr int32_t kNoRequester = 8;

// The requester is started when the context holds no global store yet.
int32_t EnsureRequester(SQL1_GlobalStore** store) {
  *store = qlbcore::GlobalStore();
  if (*store != nullptr) return 0;
  if (const int32_t status = sql1init(SQL1_OPTION_NOTIFY_SERVER); status != 0) return status;
  *store = qlbcore::GlobalStore();
  return *store != nullptr ? 0 : kNoRequester;
}

// After a broker call: whether to ask once more because a broker that answered before is
// now unavailable. Otherwise the bit records whether this call got an answer.
bool RetryUnavailable(status__t status) {
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  if (store == nullptr) return false;
  if (status == QRP1_STC_SERVER_UNAVAILABLE && qlbcore::BrokerReachable(store)) {
    qlbcore::NoteBrokerReachable(store, false);
    return true;
  }
  qlbcore::NoteBrokerReachable(store, status == 0 || status == QRP1_STC_NOT_REGISTERED);
  return false;
}

const char* Shown(const char* text) { return text != nullptr ? text : "null"; }

// The decoded UUID, nil when no text is given; the decoding's status.
status__t DecodeUuid(const char* text, uuid__t* uuid) {
  *uuid = uuid__nil;
  if (text == nullptr) return 0;
  status__t status = 0;
  uuid__decode(text, uuid, &status);
  if (status != 0) *uuid = uuid__nil;
  return status;
}

struct LookupArguments {
  uint32_t options;
  const char* annotation;        // matched in full
  char field[kAnnotationField];  // asked for: empty when the annotation does not fit
  uuid__t object;
  uuid__t type;
  uuid__t interface;
  uint8_t broker[104];
  uint32_t brokerLength;
};

int32_t DecodeUuids(LookupArguments& a, const char* objectText, const char* typeText,
                    const char* interfaceText) {
  status__t status = DecodeUuid(objectText, &a.object);
  if (status == 0) {
    if (typeText != nullptr) {
      if ((a.options & (SQL1_LB_HUB | SQL1_LB_EIB)) != 0 && (qfn::RAS1_Level(&trace) & RAS1_DETAIL))
        RAS1_Printf(&trace, __LINE__, "type uuid specified. HUB/EIB option ignored.\n");
      status = DecodeUuid(typeText, &a.type);
    } else if (a.options & SQL1_LB_EIB) {
      status = DecodeUuid(kEibType, &a.type);
    } else if (a.options & SQL1_LB_HUB) {
      status = DecodeUuid(kHubType, &a.type);
    }
  }
  if (status == 0) status = DecodeUuid(interfaceText, &a.interface);
  return status != 0 ? vdm1nem(qlbcore::DsrMessage(51), status) : 0;
}

int32_t ConvertBroker(LookupArguments& a, const char* brokerText) {
  if (brokerText == nullptr) return 0;
  status__t status = 0;
  a.brokerLength = sizeof a.broker;
  socket__from_name(0, brokerText, static_cast<uint32_t>(std::strlen(brokerText)), 0, a.broker,
                    &a.brokerLength, &status);
  if (status != 0) return vdm1nem(qlbcore::DsrMessage(38), status);
  return 0;
}

// The broker calls of one lookup into the buffer: the broker's last status, the
// continuation handle it gave.
status__t AskBroker(LookupArguments& a, ResultBuffer* buffer, uint32_t* handle) {
  const uint32_t level = qfn::RAS1_Level(&trace);
  const bool partial = (a.options & SQL1_LB_PARTIAL) != 0;
  status__t status = 0;
  *handle = 0;
  for (int attempt = 1; attempt <= kMaxBrokerCalls; ++attempt) {
    if (level & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__,
                  "Calling lb__lookup_range : attempt <%d> annotation <%s> ehandle <%u> "
                  "lbStatus <0x%.08X>",
                  attempt, a.field, *handle, status);
    uint32_t count = 0;
    lb__lookup_range(&a.object, &a.type, &a.interface, a.field,
                     a.brokerLength != 0 ? a.broker : nullptr, a.brokerLength, handle,
                     kEntriesPerBuffer, &count, buffer->entries, &status);
    buffer->returned = count < kEntriesPerBuffer ? count : kEntriesPerBuffer;
    if (RetryUnavailable(status)) continue;
    if (qlbcore::GlobalStore() == nullptr) break;
    if ((status == 0 || status == QRP1_STC_NOT_REGISTERED) && buffer->returned == 0 &&
        a.field[0] != '\0' && partial) {
      a.field[0] = '\0';  // a scan of every entry of the type
      *handle = 0;
      continue;
    }
    break;
  }
  return status;
}

// Marks the entries that do not match; the hits.
uint32_t MatchEntries(const LookupArguments& a, ResultBuffer* buffer, status__t status,
                      uint32_t total) {
  const uint32_t level = qfn::RAS1_Level(&trace);
  const bool partial = (a.options & SQL1_LB_PARTIAL) != 0;
  for (uint32_t i = 0; i < buffer->returned; ++i) {
    lb__entry_t& entry = buffer->entries[i];
    const bool usable = qlbcore::UsableBrokerAddress(entry);
    char shown[kAnnotationField + 1] = {};
    qlbreq::lookup::CopyAnnotation(entry, shown, sizeof shown);
    if (level & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__,
                  "Back from socket__valid_family <%ld>: lbStatus <0x%.08X> annotation <%s> ",
                  static_cast<long>(usable ? 255 : 0), status, usable ? shown : "error");
    const Match match =
        usable ? qlbreq::lookup::MatchAnnotation(a.annotation, entry, partial) : Match::kNone;
    if (match == Match::kNone) {
      entry.saddr_len = kExcluded;
      continue;
    }
    ++buffer->hits;
    if (level & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__,
                  match == Match::kEqual ? "Entry matches: total hits <%ld>"
                                         : "Entry is a partial match: total hits <%ld>",
                  static_cast<long>(total + buffer->hits));
  }
  return buffer->hits;
}

// Every hit into the result arrays, buffer by buffer; each buffer is freed once copied.
void FillResults(LookupList* list) {
  const uint32_t level = qfn::RAS1_Level(&trace);
  uint32_t slot = 0;
  while (ResultBuffer* buffer = list->firstBuffer) {
    if (level & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "Temporary buffer has <%ld> entries and <%ld> hits",
                  static_cast<long>(buffer->returned), static_cast<long>(buffer->hits));
    for (uint32_t i = 0; i < buffer->returned && slot < list->hits; ++i) {
      const lb__entry_t& entry = buffer->entries[i];
      if (entry.saddr_len == kExcluded) continue;
      char* address = list->addresses + static_cast<size_t>(slot) * SQL1_LB_SLOT_SIZE;
      char* annotation = list->annotations + static_cast<size_t>(slot) * SQL1_LB_SLOT_SIZE;
      qlbreq::lookup::FormatAddress(entry, address, SQL1_LB_SLOT_SIZE);
      qlbreq::lookup::CopyAnnotation(entry, annotation, SQL1_LB_SLOT_SIZE);
      ++slot;
      if (level & RAS1_DETAIL)
        RAS1_Printf(&trace, __LINE__, "Returning %hd) Node <%s> Address <%s>",
                    static_cast<short>(slot), annotation, address);
    }
    qlbreq::lookup::FreeBuffer(list, buffer);
  }
}

// The lookup into the list: 0 with its hits, else the status of the first failure.
int32_t LookUp(LookupArguments& a, LookupList* list) {
  ResultBuffer* buffer = qlbreq::lookup::AddBuffer(list);
  if (buffer == nullptr) return kNoStorage;
  uint32_t handle = 0;
  status__t status = AskBroker(a, buffer, &handle);
  list->total += buffer->returned;
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__,
                "Back from lb__lookup_range: lbStatus <0x%.08X> numResults <%ld> ehandle <%lu>",
                status, static_cast<long>(buffer->returned), static_cast<unsigned long>(handle));
  if (status == QRP1_STC_NOT_REGISTERED) {
    status = 0;
    buffer->returned = 0;
  }
  if (status != 0) return vdm1nem(qlbcore::DsrMessage(40), status);
  list->hits += MatchEntries(a, buffer, status, list->total - buffer->returned);
  if (list->hits == 0) {
    // More entries than one buffer are not fetched: the warning says so.
    if ((a.options & SQL1_LB_PARTIAL) && a.annotation != nullptr && handle > kEntriesPerBuffer &&
        (qfn::RAS1_Level(&trace) & RAS1_ERROR))
      RAS1_Printf(&trace, __LINE__,
                  "Warning : Partial scan failed to find matching entry for annotation <%s> but "
                  "number of matching entries <%lu> exceeds allocated slots <%d>",
                  a.annotation, static_cast<unsigned long>(handle),
                  static_cast<int>(kEntriesPerBuffer));
    return kNotFound;
  }
  if (!qlbreq::lookup::AllocateResults(list, list->hits)) return kNoStorage;
  FillResults(list);
  return 0;
}

}  // namespace

extern "C" {

int32_t SQL1_LbLookupHub(int32_t* count, char** names) {
  qfn::TraceFlow flow(&trace, __LINE__);
  if (count == nullptr || *count <= 0) return flow.Exit(__LINE__, 0);
  if (names == nullptr) return flow.Exit(__LINE__, kBadParameter);
  const int32_t room = *count;
  SQL1_GlobalStore* store = nullptr;
  if (const int32_t status = EnsureRequester(&store); status != 0)
    return flow.Exit(__LINE__, status);
  uuid__t hub{};
  if (const status__t status = DecodeUuid(kHubType, &hub); status != 0)
    return flow.Exit(__LINE__, static_cast<int32_t>(status));
  lb__entry_t entries[kEntriesPerBuffer];
  uint32_t returned = 0;
  status__t status = 0;
  for (int attempt = 0; attempt < kMaxBrokerCalls; ++attempt) {
    if (flow.Level() & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "Calling lb__lookup_type for HUB retry %d lbStatus 0x%.08X",
                  attempt, status);
    uint32_t handle = 0;
    returned = 0;
    lb__lookup_type(&hub, &handle, kEntriesPerBuffer, &returned, entries, &status);
    if (returned > kEntriesPerBuffer) returned = kEntriesPerBuffer;
    if (!RetryUnavailable(status)) break;
  }
  if (status == QRP1_STC_NOT_REGISTERED)
    returned = 0;
  else if (status != 0) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Can't lookup Hub   - %08lX",
                  static_cast<unsigned long>(status));
    return flow.Exit(__LINE__, static_cast<int32_t>(status));
  }
  *count = 0;
  if (returned == 0) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Hub for the network not found in lb");
    return flow.Exit(__LINE__, kNotFound);
  }
  int32_t filled = 0;
  for (uint32_t i = 0; i < returned && filled < room; ++i) {
    if (!qlbcore::UsableBrokerAddress(entries[i])) continue;
    if (qlbreq::lookup::FormatAddress(entries[i], names[filled], SQL1_LB_SLOT_SIZE)) ++filled;
  }
  *count = filled;
  return flow.Exit(__LINE__, filled > 0 ? 0 : kNoUsableAddress);
}

int32_t SQL1_LbLookup(uint32_t options, const char* brokerAddress, const char* annotation,
                      const char* objectUuid, const char* typeUuid, const char* interfaceUuid,
                      char** annotations, char** addresses, int32_t* count,
                      SQL1_LB_HANDLE* handle) {
  qfn::TraceFlow flow(&trace, __LINE__);
  if (flow.Level() & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "Input arguments: options <0x%lx> glbaddr <%s> annot <%s>",
                static_cast<unsigned long>(options), Shown(brokerAddress), Shown(annotation));
  if (handle != nullptr) *handle = {0, nullptr};
  if (addresses == nullptr || count == nullptr || handle == nullptr) {
    if (flow.Level() & RAS1_ERROR) RAS1_Printf(&trace, __LINE__, "Parameter missing or invalid");
    return flow.Exit(__LINE__, kBadParameter);
  }
  if ((options & SQL1_LB_HUB) && (options & SQL1_LB_EIB)) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "HUB and EIB options cannot both be specified.\n");
    return flow.Exit(__LINE__, kBadParameter);
  }
  *count = 0;
  SQL1_GlobalStore* store = nullptr;
  if (const int32_t status = EnsureRequester(&store); status != 0)
    return flow.Exit(__LINE__, status);
  LookupArguments a{};
  a.options = options;
  a.annotation = annotation;
  if (annotation != nullptr && std::strlen(annotation) < kAnnotationField)
    std::memcpy(a.field, annotation, std::strlen(annotation) + 1);
  if (const int32_t status = DecodeUuids(a, objectUuid, typeUuid, interfaceUuid); status != 0)
    return flow.Exit(__LINE__, status);
  LookupList* list = qlbreq::lookup::CreateList(qlbcore::NextLookupSequence(store));
  if (list == nullptr) return flow.Exit(__LINE__, kNoStorage);
  *handle = {list->sequence, list};
  int32_t status = ConvertBroker(a, brokerAddress);
  if (status == 0) status = LookUp(a, list);
  if (status != 0) {
    qlbreq::lookup::DestroyList(list);
    *handle = {0, nullptr};
    return flow.Exit(__LINE__, status);
  }
  *addresses = list->addresses;
  if (annotations != nullptr) *annotations = list->annotations;
  *count = static_cast<int32_t>(list->hits);
  return flow.Exit(__LINE__, 0);
}

int32_t SQL1_DestroyLbLookup(uint32_t, void* list) {
  qfn::TraceFlow flow(&trace, __LINE__);
  qlbreq::lookup::DestroyList(list);
  return flow.Exit(__LINE__, 0);
}

}  // extern "C"
