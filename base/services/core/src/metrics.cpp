#include "qbscore/metrics.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "qbs_anchor.h"
#include "qbs_settings.h"
#include "qbs_trace.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

constexpr char kAnchorName[] = "STGMET";
constexpr std::size_t kNameMax = 63;

// The switches are read without the lock; a change applies from the next call.
std::atomic<uint8_t> g_active{0};
std::atomic<uint8_t> g_addresses{0};
std::atomic<qbsmt_anchor_t*> g_anchor{nullptr};

uint32_t now() { return static_cast<uint32_t>(BSS1_GetTime(nullptr)); }

int compare_addresses(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(a));
  auto y = reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}
const void* key_of(const void* entry) { return &static_cast<const qbsmt_metric_t*>(entry)->address; }
void delete_metric(void* entry) { BSS1_FreeMem(entry, sizeof(qbsmt_metric_t)); }

void set_name(char* field, uint32_t* length, const char* text) {
  std::size_t n = text ? strnlen(text, kNameMax) : 0;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
  *length = static_cast<uint32_t>(n);
}

qbsmt_class_t* find_class(qbsmt_anchor_t* anchor, const char* name) {
  for (qbsmt_class_t* c = anchor->classes.next; c != &anchor->classes; c = c->next)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

qbsmt_metric_t* find_metric(qbsmt_class_t* cls, const void* address) {
  void* entry = nullptr;
  if (THB1_Find(cls->metrics, nullptr, &address, &entry) != 0) return nullptr;
  return static_cast<qbsmt_metric_t*>(entry);
}

void trace_result(uint8_t operation, const qbsmt_class_t* cls, const qbsmt_metric_t* metric) {
  QBS_TRACE(kTraceFlow, "out: o[%d] c[%s] n[%s] a[%p] b[%u] i[%u] d[%u]", operation, cls->name, metric->name,
            metric->address, metric->bytes, metric->inserts, metric->deletes);
}

qbsmt_anchor_t* anchor_or_off() {
  if (!g_anchor) {
    QBS_TRACE(kTraceError, "Could not resolve metrics anchor");
    g_active = 0;
  }
  return g_anchor;
}

}  // namespace

void qbsmtint() {
  void* address = nullptr;
  unsigned status = qbs::anchor_locate_create(kAnchorName, sizeof(qbsmt_anchor_t), &address);
  if (status != qbs::kAnchorExisted && status != qbs::kAnchorCreated) {
    QBS_TRACE(kTraceError, "Metrics Anchor Initialization failed, status = %d reason = %d", static_cast<int>(status),
              0);
    return;
  }
  auto* anchor = static_cast<qbsmt_anchor_t*>(address);
  BSS1_InitializeLock(&anchor->lock);
  anchor->bytes = 0;
  anchor->last_update = 0;
  anchor->start = now();
  anchor->classes.next = anchor->classes.previous = &anchor->classes;
  g_anchor = anchor;
  std::string on = qfn::ReadSetting(qbs::settings::kInstrumentation);
  if (!on.empty() && (on[0] == 'Y' || on[0] == 'y')) {
    qbsmtswh(1);
    if (std::string_view(qfn::ReadSetting(qbs::settings::kInstrumentationAddresses)) == "ENABLED")
      qbsmtads(1);
  }
}

uint8_t qbsmtact() { return g_active; }
uint8_t qbsmtadv() { return g_addresses; }

void qbsmtswh(uint8_t flag) {
  g_active = flag ? 1 : 0;
  QBS_TRACE(kTraceFlow, "%s", g_active ? "Instrumentation is turned on" : "Instrumentation is turned off");
}

void qbsmtads(uint8_t flag) {
  g_addresses = flag ? 1 : 0;
  QBS_TRACE(kTraceFlow, "%s", g_addresses ? "Address visibility is turned on" : "Address visibility is turned off");
}

void qbsmtupm(uint8_t operation, const void* address, const char* class_name, const char* metric_name, uint16_t id,
              uint32_t bytes, uint32_t inserts, uint32_t deletes) {
  if (!g_active) return;
  qbsmt_anchor_t* anchor = anchor_or_off();
  if (!anchor) return;
  if (!address || !class_name) {
    QBS_TRACE(kTraceError, "No address [%p] or class name [%s] specified", address, class_name ? class_name : "");
    return;
  }
  char cls_name[kNameMax + 1];
  char met_name[kNameMax + 1];
  uint32_t ignored;
  set_name(cls_name, &ignored, class_name);
  set_name(met_name, &ignored, metric_name);
  char address_text[32];
  std::snprintf(address_text, sizeof address_text, "%p", address);
  const uint32_t t = now();

  BSS1_GetLock(&anchor->lock);
  qbsmt_class_t* cls = find_class(anchor, cls_name);
  if (operation == QBSMT_CREATE) {
    int status = 0;
    if (!cls) {
      cls = static_cast<qbsmt_class_t*>(BSS1_GetMem(sizeof(qbsmt_class_t)));
      if (!cls || THB1_Create(&cls->metrics, compare_addresses, key_of, delete_metric) != 0) {
        if (cls) BSS1_FreeMem(cls, sizeof(qbsmt_class_t));
        cls = nullptr;
        status = 7;
      } else {
        set_name(cls->name, &cls->name_length, cls_name);
        cls->created = cls->updated = t;
        cls->previous = anchor->classes.previous;
        cls->next = &anchor->classes;
        anchor->classes.previous->next = cls;
        anchor->classes.previous = cls;
      }
    } else if (find_metric(cls, address)) {
      status = 4;
    }
    qbsmt_metric_t* metric = nullptr;
    if (status == 0) {
      metric = static_cast<qbsmt_metric_t*>(BSS1_GetMem(sizeof(qbsmt_metric_t)));
      if (!metric) status = 7;
    }
    if (status == 0) {
      metric->address = address;
      std::memcpy(metric->address_text, address_text, sizeof address_text);
      metric->address_length = static_cast<uint32_t>(std::strlen(address_text));
      set_name(metric->name, &metric->name_length, met_name);
      metric->id = id;
      metric->bytes = bytes;
      metric->created = metric->updated = t;
      if (int rc = THB1_Insert(cls->metrics, nullptr, metric, 0)) {
        BSS1_FreeMem(metric, sizeof(qbsmt_metric_t));
        status = rc == THB1_STATUS_DUPLICATE ? 4 : 7;
      }
    }
    if (status != 0) {
      QBS_TRACE(kTraceError, "Error: Create failed. Class=[%s] Name=[%s] Addr=[%s] Status=[%d]", cls_name, met_name,
                address_text, status);
    } else {
      ++cls->count;
      cls->bytes += bytes;
      anchor->bytes += bytes;
      cls->updated = anchor->last_update = t;
      trace_result(operation, cls, metric);
    }
    BSS1_ReleaseLock(&anchor->lock);
    return;
  }

  qbsmt_metric_t* metric = cls ? find_metric(cls, address) : nullptr;
  if (!metric) {
    QBS_TRACE(kTraceError, "Error: addr=[%p] class=[%s] not found", address, cls_name);
    BSS1_ReleaseLock(&anchor->lock);
    return;
  }
  switch (operation) {
    case QBSMT_GROW:
      metric->bytes += bytes;
      metric->inserts += inserts;
      cls->bytes += bytes;
      anchor->bytes += bytes;
      break;
    case QBSMT_SHRINK:
      metric->bytes -= bytes;
      metric->deletes += deletes;
      cls->bytes -= bytes;
      anchor->bytes -= bytes;
      break;
    case QBSMT_RENAME_SET:
    case QBSMT_SET:
      if (operation == QBSMT_RENAME_SET) {
        metric->id = id;
        if (metric_name) set_name(metric->name, &metric->name_length, met_name);
      }
      cls->bytes = cls->bytes - metric->bytes + bytes;
      anchor->bytes = anchor->bytes - metric->bytes + bytes;
      metric->bytes = bytes;
      metric->inserts = inserts;
      metric->deletes = deletes;
      break;
    case QBSMT_DELETE: {
      cls->bytes -= metric->bytes;
      anchor->bytes -= metric->bytes;
      --cls->count;
      QBS_TRACE(kTraceFlow, "out: o[%d] c[%s] n[%s] a[%p] b[%u] i[%u] d[%u]", operation, cls->name, metric->name,
                metric->address, metric->bytes, metric->inserts, metric->deletes);
      THB1_Delete(cls->metrics, &address);
      cls->updated = anchor->last_update = t;
      BSS1_ReleaseLock(&anchor->lock);
      return;
    }
    case QBSMT_RENAME:
      metric->id = id;
      if (metric_name) set_name(metric->name, &metric->name_length, met_name);
      break;
    default:
      QBS_TRACE(kTraceError, "Error: addr=[%p] class=[%s] unknown op=[%d]", address, cls_name, operation);
      BSS1_ReleaseLock(&anchor->lock);
      return;
  }
  metric->updated = cls->updated = anchor->last_update = t;
  trace_result(operation, cls, metric);
  BSS1_ReleaseLock(&anchor->lock);
}

void qbsmtrsm() {
  if (!g_active) return;
  if (!QBS_TRACE_ON(kTraceFlow)) return;
  qbsmt_anchor_t* anchor = anchor_or_off();
  if (!anchor) return;
  const std::string line(81, '-');
  time_t t = static_cast<time_t>(now());
  char date[32] = {};
  struct tm local{};
  localtime_r(&t, &local);
  std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &local);
  BSS1_GetLock(&anchor->lock);
  QBS_TRACE(kTraceFlow, "Storage Metric Snapshot at <%s\n> time_t <%u>", date, static_cast<uint32_t>(t));
  if (anchor->classes.next != &anchor->classes) {
    QBS_TRACE(kTraceFlow, "%s", line.c_str());
    QBS_TRACE(kTraceFlow, "Start Time:  <%u> seconds", anchor->start);
    QBS_TRACE(kTraceFlow, "Last Update: <%u> seconds", anchor->last_update);
    QBS_TRACE(kTraceFlow, "Total Bytes: <%u> bytes", anchor->bytes);
    for (qbsmt_class_t* c = anchor->classes.next; c != &anchor->classes; c = c->next) {
      QBS_TRACE(kTraceFlow, "  Class name <%s> bytes [%lu] start [%lu] update [%lu]", c->name,
                static_cast<unsigned long>(c->bytes), static_cast<unsigned long>(c->created),
                static_cast<unsigned long>(c->updated));
      THB1_Cursor cursor{};
      THB1_Reset(c->metrics, &cursor);
      void* entry = nullptr;
      while (THB1_Next(&cursor, &entry) == 0) {
        auto* m = static_cast<const qbsmt_metric_t*>(entry);
        QBS_TRACE(kTraceFlow, "    Name=<%s> id=[%d] bytes=[%lu] start=[%lu] last=[%lu] inserts=[%lu] deletes=[%lu]",
                  m->name, m->id, static_cast<unsigned long>(m->bytes), static_cast<unsigned long>(m->created),
                  static_cast<unsigned long>(m->updated), static_cast<unsigned long>(m->inserts),
                  static_cast<unsigned long>(m->deletes));
      }
    }
  }
  BSS1_ReleaseLock(&anchor->lock);
  QBS_TRACE(kTraceFlow, "%s", line.c_str());
}

void qbsmtrls() {
  qbsmt_anchor_t* anchor = g_anchor;
  if (!anchor) return;
  BSS1_GetLock(&anchor->lock);
  while (anchor->classes.next != &anchor->classes) {
    qbsmt_class_t* c = anchor->classes.next;
    c->next->previous = &anchor->classes;
    anchor->classes.next = c->next;
    THB1_Destroy(c->metrics);
    BSS1_FreeMem(c, sizeof(qbsmt_class_t));
  }
  BSS1_ReleaseLock(&anchor->lock);
  if (qbs::anchor_forget(kAnchorName) != 0)
    QBS_TRACE(kTraceError, "Error %d: Could not release metrics anchor", 5);
  g_anchor = nullptr;
}

qbsmt_anchor_t* qbsmtlme() {
  if (!g_active) return nullptr;
  qbsmt_anchor_t* anchor = anchor_or_off();
  if (anchor) BSS1_GetLock(&anchor->lock);
  return anchor;
}

uint32_t qbsmtume() {
  if (!g_active) return 0;
  if (!g_anchor) {
    g_active = 0;
    return 5;
  }
  BSS1_ReleaseLock(&g_anchor.load()->lock);
  return 0;
}
