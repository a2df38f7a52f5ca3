// The transport setting: tokens, keyword instances and their scopes, the
// transport order, keyword delivery and the built-in keywords.
#include "configuration.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qtr {

namespace {

// The transport list as an array, for reordering.
std::vector<TCB*> TransportArray(SDB* sdb) {
  std::vector<TCB*> list;
  for (TCB* tcb = sdb->transports; tcb; tcb = tcb->next) list.push_back(tcb);
  return list;
}

// Only the next links are rewritten, in list order. The list must hold every transport that
// TransportArray read, because one left out would drop off sdb->transports. An empty list leaves
// the head null.
void RelinkTransports(SDB* sdb, const std::vector<TCB*>& list) {
  TCB** link = &sdb->transports;
  for (TCB* tcb : list) {
    *link = tcb;
    link = &tcb->next;
  }
  *link = nullptr;
}

// Moves every transport of the family (ip6 for "+ipv6", ip otherwise) that
// lies at or after the insertion point to the insertion point, in order.
uint32_t PreferFamily(std::vector<TCB*>& list, size_t& insertion, uint16_t family) {
  std::vector<TCB*> moved, rest;
  // Splitting into two groups and writing them back one after the other keeps the order inside
  // each group. With insertion 1, family 4 and family indexes 2, 4, 2, 4 for A, B, C, D, moved is
  // B, D and rest is C. The list becomes A, B, D, C and insertion becomes 3.
  for (size_t i = insertion; i < list.size(); ++i)
    (list[i]->fcb->index == family ? moved : rest).push_back(list[i]);
  size_t at = insertion;
  for (TCB* tcb : moved) list[at++] = tcb;
  for (TCB* tcb : rest) list[at++] = tcb;
  // Stepping past the moved block fixes its place: later tokens of the setting can rearrange only
  // what lies behind it.
  insertion += moved.size();
  return static_cast<uint32_t>(moved.size());
}

// The token must contain a colon, which the caller checks, as the name length is computed from its
// position. The split is at the first colon, so a value may hold further ones. For "pool:100-200"
// the length is 12, the name takes 4 and the value 12 - 4 - 1 = 7.
void AddInstance(SDB* sdb, const char* token, uint32_t length, TCB* scope, bool prior_error) {
  TRACE_FUNCTION();
  const char* colon = static_cast<const char*>(memchr(token, ':', length));
  uint32_t name_length = static_cast<uint32_t>(colon - token);
  const char* value = colon + 1;
  uint32_t value_length = length - name_length - 1;
  // Texts such as ":5" and "pool:" end here before anything is linked, and reading goes on with
  // the next token.
  if (name_length == 0 || value_length == 0) {
    TracePrintf(__LINE__, "QTR_TRANSPORT parameter syntax error: %.*s\n",
                static_cast<int>(length), token);
    return;
  }
  Keyword* keyword = FindKeyword(sdb, token, name_length);
  if (keyword == nullptr) {
    keyword = static_cast<Keyword*>(calloc(1, sizeof(Keyword)));
    if (keyword == nullptr) {
      TracePrintf(__LINE__, "Insufficient memory for keyword: %.*s\n",
                  static_cast<int>(length), token);
      return;
    }
    // The name is not copied, and neither is the value text below, so the setting text must live
    // as long as these records. calloc has left instances and last null, which the append further
    // down relies on.
    keyword->name = token;
    keyword->name_length = name_length;
    keyword->sequence = ++sdb->keyword_counter;
    keyword->next = sdb->keywords;
    sdb->keywords = keyword;
  }
  auto* instance = static_cast<Instance*>(calloc(1, sizeof(Instance)));
  if (instance == nullptr) {
    TracePrintf(__LINE__, "Insufficient memory for parameter: %.*s\n",
                static_cast<int>(length), token);
    return;
  }
  instance->value = ParseValue(value, value_length);
  // An instance after an unknown transport name gets a null scope, just like a global one. Only
  // prior_error tells the two apart, so readers must test it before scope.
  instance->prior_error = prior_error;
  instance->scope = prior_error ? nullptr : scope;
  // Appending at the tail keeps the values in the order of the setting. A handler that overwrites
  // therefore ends with the last one: "use:n" followed by "use:y" leaves the transport enabled.
  if (keyword->last) {
    keyword->last->next = instance;
  } else {
    keyword->instances = instance;
  }
  keyword->last = instance;
}

void TraceKeywords(SDB* sdb) {
  TRACE_FUNCTION();
  if (!(TraceLevel() & kTraceFlow)) return;
  for (Keyword* keyword = sdb->keywords; keyword; keyword = keyword->next) {
    for (Instance* instance = keyword->instances; instance; instance = instance->next) {
      TracePrintf(__LINE__, "keyword '%.*s' instance: '%.*s' (%s)\n",
                  static_cast<int>(keyword->name_length), keyword->name,
                  static_cast<int>(instance->value.text_length), instance->value.text,
                  instance->prior_error ? "prior error" : instance->scope ? "local" : "global");
    }
  }
}

// Handles count from 1, and 0 means no table; DeliverKeyword has already checked the upper bound.
// With handle 3, element size 40 and a transport of sequence 2, the target is configs[2].base +
// 80. The no-target flag matters only for handle 0.
void* TargetOf(SDB* sdb, uint32_t handle, uint32_t flags, TCB* tcb) {
  if (handle != 0) {
    const ConfigTable& table = sdb->configs[handle - 1];
    return table.base + static_cast<size_t>(tcb->sequence) * table.element_size;
  }
  return (flags & QTR1_KEYWORD_NOTARGET) ? nullptr : tcb;
}

// ---- Built-in keywords ----------------------------------------------------

QTR1_stc_t UseKeyword(uint16_t, void* target, const QTR1_keyvalue_t* value, void*) {
  // The cast holds because this keyword is delivered with handle 0 and no flags, so TargetOf
  // passes the transport itself.
  auto* tcb = static_cast<TCB*>(target);
  if (value->type == QTR1_VALUE_YES) {
    tcb->flags.fetch_and(~kTransportDisabled);
  } else if (value->type == QTR1_VALUE_NO) {
    tcb->flags.fetch_or(kTransportDisabled);
  } else {
    return QTR1_STC_SYNTAXERROR;
  }
  return QTR1_STC_OK;
}

// The endpoints form a ring: pool_last is the newest node and its next is the oldest. An endpoint
// already present is not added again, so adding 5, 6, 5 leaves 5 and 6 with pool_last at 6.
void AddPoolEndpoint(TCB* tcb, uint32_t endpoint) {
  TRACE_FUNCTION();
  if (QTR1_epn_t* last = tcb->pool_last) {
    QTR1_epn_t* node = last;
    // A ring has no null end, so the walk stops when it is back at its start. Testing after the
    // step lets a ring of one node be checked too.
    do {
      if (node->endpoint == endpoint) return;
      node = node->next;
    } while (node != last);
  }
  auto* node = static_cast<QTR1_epn_t*>(calloc(1, sizeof(QTR1_epn_t)));
  if (node == nullptr) {
    TracePrintf(__LINE__, "Unable to allocate pool element\n");
    return;
  }
  node->endpoint = endpoint;
  if (tcb->pool_last == nullptr) {
    node->next = node;
  } else {
    // The new node must take over the link to the oldest node before the old last node is
    // redirected, or the ring would lose its start.
    node->next = tcb->pool_last->next;
    tcb->pool_last->next = node;
  }
  tcb->pool_last = node;
}

QTR1_stc_t PoolKeyword(uint16_t, void* target, const QTR1_keyvalue_t* value, void*) {
  TRACE_FUNCTION();
  auto* tcb = static_cast<TCB*>(target);
  if (value->type == QTR1_VALUE_NUMBER) {
    AddPoolEndpoint(tcb, value->first);
    return QTR1_STC_OK;
  }
  if (value->type != QTR1_VALUE_RANGE) return QTR1_STC_SYNTAXERROR;
  // ParseValue reports a range only when first is below second, so the subtraction cannot wrap.
  // The range 1000-2023 differs by 1023 and passes with 1024 endpoints, while 1000-2024 is refused
  // before any endpoint is added.
  if (value->second - value->first >= 1024) {
    if (TraceLevel() & kTraceState)
      TracePrintf(__LINE__, "Bad pool range: %u-%u\n", value->first, value->second);
    return QTR1_STC_ARGUMENTRANGE;
  }
  // The end test follows the add, so the upper endpoint is included. It also ends the loop when
  // second is the largest 32-bit value, where a "less or equal" condition would stay true forever.
  for (uint32_t endpoint = value->first;; ++endpoint) {
    AddPoolEndpoint(tcb, endpoint);
    if (endpoint == value->second) break;
  }
  return QTR1_STC_OK;
}

QTR1_stc_t IflimitKeyword(uint16_t, void* target, const QTR1_keyvalue_t* value, void*) {
  if (value->type != QTR1_VALUE_NUMBER) return QTR1_STC_SYNTAXERROR;
  static_cast<TCB*>(target)->interface_limit = value->first;
  return QTR1_STC_OK;
}

void WarningBanner(void*) {
  TRACE_FUNCTION();
  TracePrintf(__LINE__,
              "\n\n\n"
              "**********************************************************\n"
              "********************  W A R N I N G   ********************\n"
              "**********************************************************\n"
              "**  Enabling unsupported keywords in the QTR_TRANSPORT  **\n"
              "**  environment variable may cause product instability  **\n"
              "**  and/or failure.  Be aware that these keywords may   **\n"
              "**  change or be withdrawn without prior notice.  They  **\n"
              "**  are intended for diagnostic use as directed by R&D. **\n"
              "**********************************************************\n"
              "********************  W A R N I N G   ********************\n"
              "**********************************************************\n"
              "\n\n\n");
}

QTR1_stc_t UnsupportedKeyword(uint16_t, void*, const QTR1_keyvalue_t* value, void* user) {
  // The gate is static, so repeated "y" values share it and the banner is not written for each of
  // them.
  static OnceGate banner_gate;
  // Raw delivery passes a null target, so the SDB arrives through the user pointer instead.
  auto* sdb = static_cast<SDB*>(user);
  if (value->type == QTR1_VALUE_YES) {
    // This bit lets DeliverKeyword pass on keywords that are requested with
    // QTR1_KEYWORD_UNSUPPORTED.
    sdb->flags.fetch_or(kUnsupportedKeywords);
    BSS1_InitializeOnce(&banner_gate, WarningBanner, nullptr, __FILE__, __LINE__);
  } else if (value->type == QTR1_VALUE_NO) {
    sdb->flags.fetch_and(~kUnsupportedKeywords);
  } else {
    return QTR1_STC_SYNTAXERROR;
  }
  return QTR1_STC_OK;
}

}  // namespace

// The type starts as text and changes only on a full match, with text and length kept in every
// case. "100-200" gives a range of 100 and 200, "100" gives the number 100 with second 0, and
// "1-2-3" stops at its second dash and stays text.
QTR1_keyvalue_t ParseValue(const char* text, uint32_t length) {
  QTR1_keyvalue_t value{QTR1_VALUE_TEXT, 0, 0, text, length};
  uint32_t numbers[2] = {0, 0};
  int which = 0;
  uint32_t i = 0;
  for (; i < length; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      numbers[which] = numbers[which] * 10u + static_cast<uint32_t>(c - '0');
    } else if (c == '-' && which == 0) {
      which = 1;
    } else {
      break;
    }
  }
  // Reaching the end means digits and at most one dash were seen. Equal halves are no range, so
  // "5-5" becomes the number 5. An empty text would count as the number 0, but AddInstance refuses
  // empty values beforehand.
  if (i == length) {
    value.first = numbers[0];
    value.second = numbers[1];
    value.type = numbers[0] < numbers[1] ? QTR1_VALUE_RANGE : QTR1_VALUE_NUMBER;
  } else if (length == 1 && text[0] == 'y') {
    value.type = QTR1_VALUE_YES;
  } else if (length == 1 && text[0] == 'n') {
    value.type = QTR1_VALUE_NO;
  }
  return value;
}

// Comparing lengths first keeps a name from matching a longer one that merely begins with it, such
// as "pool" and "pools".
Keyword* FindKeyword(SDB* sdb, const char* name, uint32_t length) {
  for (Keyword* keyword = sdb->keywords; keyword; keyword = keyword->next)
    if (keyword->name_length == length && MatchText(keyword->name, name, length)) return keyword;
  return nullptr;
}

// Tokens are read left to right with three pieces of state: the insertion point for the order, the
// current scope, and whether the last transport name failed. Reordering works on a copy, and
// sdb->transports is relinked only after the last token.
void ReadTransportSetting(SDB* sdb, const char* setting) {
  TRACE_FUNCTION();
  std::vector<TCB*> list = TransportArray(sdb);
  size_t insertion = 0;
  TCB* scope = nullptr;
  bool prior_error = false;
  const char* cursor = setting;
  size_t remaining = strlen(setting);
  const char* token;
  size_t token_length;
  while (BSS1_Tokenize(&cursor, &remaining, &token, &token_length, nullptr) == 0) {
    uint32_t length = static_cast<uint32_t>(token_length);
    if (memchr(token, ':', length) != nullptr) {
      AddInstance(sdb, token, length, scope, prior_error);
    } else if (length == 1 && token[0] == '-') {
      // A lone dash makes the keywords that follow global again and also ends the effect of an
      // unknown transport name.
      scope = nullptr;
      prior_error = false;
    } else if (length == 5 && strncmp(token, "+ipv", 4) == 0) {
      uint16_t family = token[4] == '6' ? 4 : 2;
      // Only the order changes here. Scope and prior_error stay, so keywords after this token
      // still belong to the transport named before it.
      uint32_t moved = PreferFamily(list, insertion, family);
      if (TraceLevel() & kTraceState)
        TracePrintf(__LINE__, "%.*s re-ordered %u transports\n", static_cast<int>(length), token,
                    moved);
    } else {
      uint16_t code = ProtseqFromString(sdb, token, length);
      TCB* tcb = nullptr;
      if (code != 0) Resolve(code, nullptr, &tcb, nullptr);
      if (tcb == nullptr) {
        // scope keeps its old value, but AddInstance ignores it while prior_error is set. The
        // state lasts until a transport is found or a lone dash is read.
        prior_error = true;
        if (TraceLevel() & kTraceState)
          TracePrintf(__LINE__, "Transport not found: %.*s\n", static_cast<int>(length), token);
        continue;
      }
      scope = tcb;
      prior_error = false;
      // The search starts at the insertion point, so a transport already placed is not moved again
      // and a second mention only sets the scope. From A, B, C the tokens C and A give C, A, B
      // with insertion 2; B, never named, follows.
      for (size_t at = insertion; at < list.size(); ++at) {
        if (list[at] != tcb) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(insertion), tcb);
        ++insertion;
        break;
      }
    }
  }
  RelinkTransports(sdb, list);
  TraceKeywords(sdb);
}

void ApplyBuiltinKeywords(SDB* sdb) {
  // This one goes first so that its flag is settled before other keywords are delivered. The
  // results are not examined, so a refused value does not keep the next keyword from being
  // delivered. The setting must have been read already, since delivery searches sdb->keywords.
  DeliverKeyword(sdb, 0, "unsupportedkeywords", UnsupportedKeyword, QTR1_KEYWORD_RAW, sdb);
  DeliverKeyword(sdb, 0, "iflimit", IflimitKeyword, 0, sdb);
  DeliverKeyword(sdb, 0, "pool", PoolKeyword, 0, sdb);
  DeliverKeyword(sdb, 0, "use", UseKeyword, 0, sdb);
}

// Each value reaches the handler once in raw mode, otherwise once per transport it applies to. The
// result is that of the last handler call or ignored instance, not a summary of all of them.
QTR1_stc_t DeliverKeyword(SDB* sdb, uint32_t handle, const char* name,
                          QTR1_keyword_handler_t handler, uint32_t flags, void* user) {
  TRACE_FUNCTION();
  if (handle > sdb->config_count) return QTR1_STC_BADCONFIGHANDLE;
  uint32_t name_length = name ? static_cast<uint32_t>(strlen(name)) : 0;
  if (name_length == 0) return QTR1_STC_ARGUMENTINCONSISTENCY;
  Keyword* keyword = FindKeyword(sdb, name, name_length);
  // A keyword absent from the setting is no error: the handler is not called and its target keeps
  // what it had.
  if (keyword == nullptr) return QTR1_STC_OK;
  if ((flags & QTR1_KEYWORD_UNSUPPORTED) && !(sdb->flags.load() & kUnsupportedKeywords))
    return QTR1_STC_OK;
  QTR1_stc_t result = QTR1_STC_OK;
  for (Instance* instance = keyword->instances; instance; instance = instance->next) {
    // Raw mode is tested first, so even values that follow an unknown transport name are
    // delivered, with protocol code 0 and no target.
    if (flags & QTR1_KEYWORD_RAW) {
      result = handler(0, nullptr, &instance->value, user);
    } else if (instance->prior_error) {
      if (TraceLevel() & kTraceState)
        TracePrintf(__LINE__, "QTR_TRANSPORT error, \"%.*s:%.*s\" ignored\n",
                    static_cast<int>(keyword->name_length), keyword->name,
                    static_cast<int>(instance->value.text_length), instance->value.text);
      result = QTR1_STC_KEYWORDVALUEIGNORED;
    } else if (instance->scope == nullptr) {
      for (TCB* tcb = sdb->transports; tcb; tcb = tcb->next)
        result = handler(tcb->protocol->code, TargetOf(sdb, handle, flags, tcb), &instance->value,
                         user);
    } else {
      // The scope widens to the named transport's whole protocol: if that protocol has three
      // transports, one value makes three handler calls.
      for (TCB* tcb = instance->scope->protocol->transports; tcb; tcb = tcb->next_in_protocol)
        result = handler(tcb->protocol->code, TargetOf(sdb, handle, flags, tcb), &instance->value,
                         user);
    }
  }
  return result;
}

}  // namespace qtr
