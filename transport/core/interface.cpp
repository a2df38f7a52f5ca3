// The exported configuration, query, enumeration and registration calls, the
// protocol-sequence text calls and the circuit trace call.
#include <cstdlib>
#include <cstring>

#include "configuration.h"
#include "endpoints.h"

using namespace qtr;

namespace {

constexpr uint32_t kImplementationLevel = 4000;
constexpr uint32_t kBuildNumber = 1;
constexpr const char kBuildLevel[] = "Quendal transport core, build 1";
constexpr const char kFeatures[] = "portrimsp1 2006/01/01 portrim gateway";

// Writes a 32-bit field when it ends within the record's size.
void Put32(void* record, uint32_t size, uint32_t offset, uint32_t value) {
  if (offset + 4 <= size) memcpy(static_cast<uint8_t*>(record) + offset, &value, 4);
}

void PutText(void* record, uint32_t size, uint32_t offset, const char* text, uint32_t field) {
  if (offset + field > size) return;
  char* at = static_cast<char*>(record) + offset;
  strncpy(at, text, field - 1);
  at[field - 1] = '\0';
}

void OpenAllTransports(SDB* sdb) {
  for (TCB* tcb = sdb->transports; tcb; tcb = tcb->next)
    if (!IsOpen(tcb) && !(tcb->flags.load() & kTransportDisabled)) OpenTransportProvider(sdb, tcb);
}

// Writes the address text of a descriptor for the circuit trace.
void AppendAddress(BSS1_Format* format, const char* label, const QTR1_address_t* address,
                   uint32_t length) {
  char text[256];
  uint32_t text_length = sizeof text - 1;
  uint32_t endpoint = 0;
  if (QTR1_AddressToString(address, length, text, &text_length, &endpoint) != QTR1_STC_OK) {
    strcpy(text, "<unavailable >");
    text_length = static_cast<uint32_t>(strlen(text));
  }
  BSS1_PrintFormat(format, "\n   %s: %.*s[%u]", label, static_cast<int>(text_length), text, endpoint);
}

}  // namespace

extern "C" QTR1_stc_t QTR1_ConfigNew(uint32_t* handle, uint32_t block_size,
                                     QTR1_config_init_t init) {
  RAS1_FUNCTION("QTR");
  *handle = 0;
  SDB* sdb = LocateSDB(true);
  LockGuard guard(sdb->registry_lock);
  uint32_t size = RoundUp8(block_size);
  if (size == 0) return QTR1_STC_INVALIDLENGTH;
  if (sdb->config_count >= kMaxConfigTables) return QTR1_STC_TOOMANY;
  if (sdb->transport_count == 0) return QTR1_STC_NOTRANSPORTSREGISTERED;
  auto* base = static_cast<uint8_t*>(calloc(sdb->transport_count, size));
  if (base == nullptr) return QTR1_STC_NOMEMORY;
  ConfigTable& table = sdb->configs[sdb->config_count];
  table.element_size = size;
  table.base = base;
  if (init != nullptr) {
    for (TCB* tcb = sdb->transports; tcb; tcb = tcb->next)
      init(tcb->protocol->code, tcb->tvt->type, base + static_cast<size_t>(tcb->sequence) * size);
  }
  *handle = ++sdb->config_count;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_ConfigKeyword(uint32_t handle, const char* keyword,
                                         QTR1_keyword_handler_t handler, uint32_t flags,
                                         void* user) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  LockGuard guard(sdb->registry_lock);
  return DeliverKeyword(sdb, handle, keyword, handler, flags | QTR1_KEYWORD_NOTARGET, user);
}

extern "C" QTR1_stc_t QTR1_ConfigQuery(uint32_t handle, uint16_t protseq, void** block) {
  RAS1_FUNCTION("QTR");
  *block = nullptr;
  SDB* sdb = LocateSDB(true);
  if (handle == 0 || handle > sdb->config_count) return QTR1_STC_BADCONFIGHANDLE;
  TCB* tcb = nullptr;
  QTR1_stc_t status = Resolve(protseq, nullptr, &tcb, nullptr);
  if (status != QTR1_STC_OK) return status;
  const ConfigTable& table = sdb->configs[handle - 1];
  *block = table.base + static_cast<size_t>(tcb->sequence) * table.element_size;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_ConfigTransport(uint16_t protseq, const char* keyword,
                                           QTR1_keyvalue_t* value) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  TCB* tcb = nullptr;
  QTR1_stc_t status = Resolve(protseq, nullptr, &tcb, nullptr);
  if (status != QTR1_STC_OK) return status;
  uint32_t length = keyword ? static_cast<uint32_t>(strlen(keyword)) : 0;
  if (length == 0) return QTR1_STC_ARGUMENTINCONSISTENCY;
  const Instance* local = nullptr;
  const Instance* global = nullptr;
  if (Keyword* record = FindKeyword(sdb, keyword, length)) {
    for (const Instance* instance = record->instances; instance; instance = instance->next) {
      if (instance->scope == nullptr) {
        global = instance;
      } else if (instance->scope->protocol == tcb->protocol) {
        local = instance;
      }
    }
  }
  const Instance* found = local ? local : global;
  if (found == nullptr) {
    if ((RAS1_LEVEL() & (RAS1_ERROR | RAS1_REPORT)) == (RAS1_ERROR | RAS1_REPORT))
      return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_KEYWORDNOTFOUND, 0);
    return QTR1_STC_KEYWORDNOTFOUND;
  }
  *value = found->value;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_QueryImplementation(uint32_t size, void* record) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  if (record == nullptr) return QTR1_STC_ARGUMENTINCONSISTENCY;
  memset(record, 0, size);
  if (size < 4) return QTR1_STC_BUFTOOSMALL;
  Put32(record, size, 0, sizeof(QTR1_queryimpl_t));
  Put32(record, size, 4, kImplementationLevel);
  Put32(record, size, 8, kBuildNumber);
  PutText(record, size, 12, kBuildLevel, 128);
  PutText(record, size, 140, kFeatures, 128);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_QueryNetwork(uint32_t size, void* record) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  OpenAllTransports(sdb);
  if (record == nullptr) return QTR1_STC_ARGUMENTINCONSISTENCY;
  memset(record, 0, size);
  if (size < 4) return QTR1_STC_BUFTOOSMALL;
  Put32(record, size, 0, sizeof(QTR1_querynetwork_t));
  Put32(record, size, 4, sdb->families);
  Put32(record, size, 8, sdb->transport_count);
  Put32(record, size, 12, sdb->interfaces.load());
  Put32(record, size, 16, sdb->max_common + 8);
  Put32(record, size, 20, sdb->protocol_count);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_QueryProtseq(uint16_t protseq, void* record, uint32_t size) {
  RAS1_FUNCTION("QTR");
  if (record == nullptr || size == 0) return QTR1_STC_OK;
  SDB* sdb = LocateSDB(true);
  memset(record, 0, size);
  ICB* icb = nullptr;
  TCB* tcb = nullptr;
  QTR1_stc_t status = Resolve(protseq, &icb, &tcb, nullptr);
  if (status != QTR1_STC_OK) return status;
  if (!IsOpen(tcb)) {
    status = OpenTransportProvider(sdb, tcb);
    if (status != QTR1_STC_OK) return status;
  }
  if (size < 4) return QTR1_STC_BUFTOOSMALL;
  Put32(record, size, 0, sizeof(QTR1_queryprotseq_t));
  Put32(record, size, 4, tcb->protocol->interfaces.load());
  Put32(record, size, 8, tcb->protocol->transport_count);
  Put32(record, size, 272, tcb->tvt->type);
  if (icb == nullptr) icb = &sdb->icbs[tcb->first_interface];
  if (size >= 144) {
    auto* address = static_cast<uint8_t*>(record) + 16;
    uint32_t header = sdb->header_length[tcb->protocol->code];
    QTR1_ad_t common{128 - header, address + header};
    QTR1_stc_t converted = QTR1_STC_OK;
    {
      LockGuard guard(sdb->interface_lock);
      converted = VectorOf(tcb)->avt.to_common(&common, icb->descriptor);
    }
    if (converted == QTR1_STC_OK) {
      uint16_t code = tcb->protocol->code;
      memcpy(address, &code, 2);
      Put32(record, size, 12, common.length + header);
    }
  }
  if ((RAS1_LEVEL() & (RAS1_INPUT | RAS1_DETAIL)) == (RAS1_INPUT | RAS1_DETAIL))
    RAS1_Dump(&RAS1__EPB_, __LINE__, record, size, "QTR1_queryprotseq_t");
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_QueryFamily(uint16_t family, const QTR1_avt_t** vector,
                                       void** context) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(false);
  FCB* fcb = sdb->family_table[family & 0xF];
  if (fcb == nullptr) return QTR1_STC_PROTSEQFAMILYINVALID;
  if (context) *context = ChainHead(fcb)->context;
  if (vector) *vector = &fcb->own.avt;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_EnumInterfaces(uint32_t* count, uint16_t* codes) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  OpenAllTransports(sdb);
  uint32_t opened = sdb->interfaces.load();
  uint32_t copied = opened < *count ? opened : *count;
  for (uint32_t i = 0; i < copied; ++i) codes[i] = sdb->icbs[i + 1].code;
  *count = copied;
  if (copied < opened) return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_BUFTOOSMALL, 0);
  if (opened == 0) return QTR1_STC_ARGUMENTINCONSISTENCY;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_EnumProtocols(uint32_t* count, uint16_t* codes, uint32_t all) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  uint32_t copied = 0;
  for (ProtocolBlock* protocol = sdb->protocols; protocol; protocol = protocol->next) {
    if (!all && protocol->interfaces.load() == 0) continue;
    if (copied == *count) return QTR1_STC_BUFTOOSMALL;  // *count codes copied
    codes[copied++] = protocol->code;
  }
  *count = copied;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_EnumTransports(uint32_t* count, uint16_t* codes) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  uint32_t copied = 0;
  for (TCB* tcb = sdb->transports; tcb; tcb = tcb->next) {
    if (copied == *count) return QTR1_STC_BUFTOOSMALL;  // *count codes copied
    codes[copied++] = tcb->code;
  }
  *count = copied;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_RegisterFamily(uint16_t family, const char* name, void* context,
                                          const QTR1_avt_t* vector) {
  RAS1_FUNCTION("QTR");
  return RegisterFamily(LocateSDB(false), family, name, context, vector);
}

extern "C" QTR1_stc_t QTR1_RegisterTransport(uint16_t protseq, const char* protocol,
                                             const char* transport, void* context,
                                             const QTR1_avt_t* override_vector,
                                             const QTR1_tvt_t* transport_vector,
                                             const QTR1_wvt_t* wait_vector,
                                             const QTR1_ovt_t* open_vector) {
  RAS1_FUNCTION("QTR");
  return RegisterTransport(LocateSDB(false), protseq, protocol, transport, context,
                           override_vector, transport_vector, wait_vector, open_vector);
}

extern "C" QTR1_stc_t QTR1_ProtseqToString(uint16_t protseq, char* text, uint32_t* length) {
  RAS1_FUNCTION("QTR");
  return ProtseqToString(LocateSDB(false), nullptr, protseq, text, length);
}

extern "C" QTR1_stc_t QTR1_StringToProtseq(const char* text, uint32_t length, uint16_t* protseq) {
  RAS1_FUNCTION("QTR");
  *protseq = ProtseqFromString(LocateSDB(true), text, length);
  if (*protseq == 0) return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_INVALIDFAMILY, 0);
  return QTR1_STC_OK;
}

extern "C" void QTR1_Debug(RAS1_EPB* block, int line, QTR1_ccb_t* circuit, const char* format,
                           ...) {
  BSS1_Format* output = nullptr;
  if (RAS1_BeginFormat(block, line, RAS1_ALL, &output) != 0) return;
  va_list arguments;
  va_start(arguments, format);
  BSS1_ProcessFormat(output, format, arguments);
  va_end(arguments);
  if (circuit != nullptr) {
    BCB* bcb = circuit->binding;
    if (bcb && bcb->external_length > 2)
      AppendAddress(output, "Self", bcb->external, bcb->external_length);
    if (circuit->address && circuit->address_length > 0)
      AppendAddress(output, "Peer", circuit->address, circuit->address_length);
  }
  BSS1_EndFormat(output);
}
