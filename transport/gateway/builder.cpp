// Building a gateway definition from a parsed gateway document: attribute
// lookups with inheritance, names, port pools, zones with their circuit
// slots, interfaces, binds and address lists.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway.h"
#include "ip_address.h"
#include "socket_anchor.h"
#include "socket_names.h"

namespace {

// Limits a name as written, before any suffix. The scan width of 127 in make_element_name is a
// literal and must change together with this value.
constexpr uint32_t kMaxName = 127;
// The most addresses one host token can yield; it sizes the work array and is the limit passed to
// QTRB_HostByName.
constexpr uint32_t kMaxAddresses = 256;

// The context handed through all the steps: the document supplies the message target and error
// count, and the gateway's heap owns everything that is built.
struct Builder {
  QTRBG_document_t* document;
  QTRBG_gdb_t* gateway;
};

// Lets the compiler check the arguments against the format, which is the fourth parameter.
void element_error(Builder& b, const QTRBG_element_t* element, const QTRBG_attr_t* attribute, const char* format,
                   ...) __attribute__((format(printf, 4, 5)));
// Writes one message prefixed with its place, such as gw.xml(12,3,<bind ssl="x">): and adds to the
// document's error count. It does not stop the build: QTRBG_CreateGateway goes by the returned
// status, so a caller that wants to fail must also return one.
void element_error(Builder& b, const QTRBG_element_t* element, const QTRBG_attr_t* attribute, const char* format,
                   ...) {
  BSS1_Format* target = b.document->target;
  BSS1_PrintFormat(target, "%s", b.document->file);
  if (element) {
    BSS1_PrintFormat(target, "(%u,%u,<%s", element->line, element->column, element->name);
    if (attribute) BSS1_PrintFormat(target, " %s=\"%s\"", attribute->name, attribute->value);
    BSS1_PrintFormat(target, ">");
    // The text comes with its own length, so the precision bounds what is printed.
    if (element->text) BSS1_PrintFormat(target, ",'%.*s'", static_cast<int>(element->text_length), element->text);
    BSS1_PrintFormat(target, ")");
  }
  BSS1_PrintFormat(target, ": ");
  va_list arguments;
  va_start(arguments, format);
  BSS1_ProcessFormat(target, format, arguments);
  va_end(arguments);
  BSS1_FlushFormat(target);
  ++b.document->errors;
}

// The attribute by name on the element or (unless own only) its ancestors;
// an empty value counts as absent and ends the search.
const QTRBG_attr_t* find_attribute(const QTRBG_element_t* element, const char* name, bool own_only) {
  // With own_only the loop ends after the first element. Otherwise the nearest ancestor wins, so
  // ssl="" on a bind hides ssl="yes" on its zone.
  for (; element; element = own_only ? nullptr : element->parent)
    for (const QTRBG_attr_t* a = element->attributes; a; a = a->next)
      if (strcmp(a->name, name) == 0) return a->value[0] ? a : nullptr;
  return nullptr;
}

// A minimum of 0 makes the attribute optional: the result is then OK and *out may be null. With 1
// or more it must be present. The pointer handed back is the attribute's own value, not a copy, so
// anything the gateway keeps has to go through heap_text.
QTR1_stc_t attr_string(Builder& b, const QTRBG_element_t* element, const char* name, bool own_only,
                       const char** out, uint32_t minimum) {
  const QTRBG_attr_t* a = find_attribute(element, name, own_only);
  *out = a ? a->value : nullptr;
  if (minimum == 0) return QTR1_STC_OK;
  if (a == nullptr) {
    element_error(b, element, nullptr, "Attribute '%s' not found\n", name);
    return QTR1_STC_XMLATTRREQUIRED;
  }
  if (strlen(a->value) < minimum) {
    element_error(b, element, a, "Attribute '%s'length must be at least %u\n", name, minimum);
    return QTR1_STC_XMLATTRREQUIRED;
  }
  return QTR1_STC_OK;
}

// Stores the fallback first and replaces it only when the whole text is a number. After a range
// failure *out holds the rejected value, so callers must check the status before using it.
QTR1_stc_t attr_number(Builder& b, const QTRBG_element_t* element, const char* name, bool own_only,
                       uint32_t* out, uint32_t fallback, uint32_t minimum, uint32_t maximum) {
  *out = fallback;
  const char* text = nullptr;
  // A fallback outside the range cannot serve as a default, so it makes the attribute required.
  // For bufsize, 2048 lies within 256 to 16384, which leaves it optional.
  bool required = fallback < minimum || fallback > maximum;
  QTR1_stc_t status = attr_string(b, element, name, own_only, &text, required ? 1 : 0);
  if (status != QTR1_STC_OK) return status;
  const QTRBG_attr_t* a = find_attribute(element, name, own_only);
  if (text) {
    unsigned value = 0;
    int used = 0;
    // The %n count catches trailing characters: "12ab" stops after 2 of 4. A leading minus is
    // tested separately because %u accepts "-5" and wraps it to a large positive value.
    if (sscanf(text, "%u%n", &value, &used) != 1 || static_cast<size_t>(used) != strlen(text) || text[0] == '-') {
      element_error(b, element, a, "Attribute '%s' value must be numeric: %s\n", name, text);
      return QTR1_STC_XMLATTRNONNUMERIC;
    }
    *out = value;
  }
  if (*out < minimum || *out > maximum) {
    element_error(b, element, a, "Attribute '%s' out of range: %u<=%u<=%u\n", name, minimum, *out, maximum);
    return QTR1_STC_XMLATTROUTOFRANGE;
  }
  return QTR1_STC_OK;
}

// Accepts abbreviations and returns the keyword's index. Among the roles "lo" gives 1 for local,
// while "l" also fits listen and is ambiguous. An absent optional attribute gives index 0, so the
// first keyword of a table is its default.
QTR1_stc_t attr_keyword(Builder& b, const QTRBG_element_t* element, const char* name, bool own_only,
                        const char* const* keywords, uint32_t* out, uint32_t minimum) {
  *out = 0;
  const char* text = nullptr;
  QTR1_stc_t status = attr_string(b, element, name, own_only, &text, minimum);
  if (status != QTR1_STC_OK || text == nullptr) return status;
  size_t length = strlen(text);
  uint32_t matches = 0;
  for (uint32_t i = 0; keywords[i]; ++i) {
    // A text longer than the keyword cannot be an abbreviation of it. No keyword in a table may be
    // the beginning of another, or its full spelling would match both and be refused as ambiguous.
    if (strlen(keywords[i]) < length || BSS1_Match(keywords[i], text, length) != 0) continue;
    if (matches++ == 0) *out = i;
  }
  const QTRBG_attr_t* a = find_attribute(element, name, own_only);
  if (matches == 0) {
    element_error(b, element, a, "Attribute '%s' value invalid: \"%s\"\n", name, text);
    return QTR1_STC_XMLATTRKEYWORDINVALID;
  }
  if (matches > 1) {
    element_error(b, element, a, "Attribute '%s' value ambiguous: \"%s\"\n", name, text);
    return QTR1_STC_XMLATTRKEYWORDAMBIG;
  }
  return QTR1_STC_OK;
}

// Copies only the characters and writes no terminator, so it relies on the extra byte coming back
// zeroed from the heap. Returns null when the allocation fails.
char* heap_text(Builder& b, const char* text, size_t length) {
  auto* copy = static_cast<char*>(QTRBG_AllocHeap(&b.gateway->heap, static_cast<uint32_t>(length + 1), true));
  if (copy) memcpy(copy, text, length);
  return copy;
}

// Reads the name from the element itself, since an inherited one would give a child its parent's
// name. The suffix builds qualified names from the inside out: zone z1 in gateway gw becomes
// z1.gw, and its interface in becomes in.z1.gw.
QTR1_stc_t make_element_name(Builder& b, const QTRBG_element_t* element, const char* suffix, const char** out) {
  const char* name = nullptr;
  QTR1_stc_t status = attr_string(b, element, "name", true, &name, 1);
  if (status != QTR1_STC_OK) return status;
  const QTRBG_attr_t* a = find_attribute(element, "name", true);
  size_t length = strlen(name);
  if (length > kMaxName) {
    element_error(b, element, a, "Name exceeds %d characters: \"%.*s\"\n", static_cast<int>(kMaxName),
                  static_cast<int>(length), name);
    return QTR1_STC_INVALIDNAMEFORMAT;
  }
  char scanned[kMaxName + 1];
  int used = 0;
  // The scan stops at the first character outside the set, so "gw-1" uses 2 of 4 characters and is
  // refused. The dot is not in the set, which keeps it free as the separator in qualified names. A
  // leading digit is refused because make_address_list tells ports from pool names by it.
  if (sscanf(name, "%127[abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_#$@]%n", scanned, &used) != 1 ||
      static_cast<size_t>(used) != length || (name[0] >= '0' && name[0] <= '9')) {
    element_error(b, element, a, "Name contains illegal characters: \"%.*s\"\n", static_cast<int>(length), name);
    return QTR1_STC_INVALIDNAMEFORMAT;
  }
  std::string qualified = suffix ? std::string(name) + "." + suffix : std::string(name);
  *out = heap_text(b, qualified.data(), qualified.size());
  if (*out == nullptr) {
    element_error(b, element, nullptr, "Main storage exhausted\n");
    return QTR1_STC_NOMEMORY;
  }
  return QTR1_STC_OK;
}

// A pool's tokens: the count of ports, or a failure.
QTR1_stc_t pool_values(Builder& b, const QTRBG_element_t* element, uint16_t* ports, uint32_t* count) {
  *count = 0;
  const char* cursor = element->text ? element->text : "";
  size_t remaining = element->text ? element->text_length : 0;
  const char* token;
  size_t length;
  while (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) == 0) {
    // sscanf needs a terminated string, while the token is only a pointer and a length.
    std::string text(token, length);
    unsigned first = 0, last = 0;
    int used = 0;
    // A single number is treated as a range of one: "1918" gives one port, "7000-7010" gives
    // eleven.
    if (text.find('-') == std::string::npos) {
      if (sscanf(text.c_str(), "%u%n", &first, &used) != 1) {
        element_error(b, element, nullptr, "Bad port syntax: %.*s\n", static_cast<int>(length), token);
        return QTR1_STC_XMLDOCUMENTERROR;
      }
      last = first;
    } else if (sscanf(text.c_str(), "%u-%u%n", &first, &last, &used) != 2) {
      element_error(b, element, nullptr, "Bad port range syntax: %.*s\n", static_cast<int>(length), token);
      return QTR1_STC_XMLDOCUMENTERROR;
    }
    // Both forms must use up the token; "80x" scans as 80 but stops at 2 of 3 characters.
    if (static_cast<size_t>(used) != length) {
      element_error(b, element, nullptr, "Invalid numeric expression: %.*s\n", static_cast<int>(length), token);
      return QTR1_STC_XMLDOCUMENTERROR;
    }
    // One range can span at most 1025 ports, as in 1000-2024, so a larger pool needs several
    // tokens. The upper bound also keeps each port within the 16 bits it is stored in.
    if (first == 0 || first > last || last > 65535 || last - first > 1024) {
      element_error(b, element, nullptr, "Port value expression error: 0 < %u <= %u <= 65535\n", first, last);
      return QTR1_STC_XMLDOCUMENTERROR;
    }
    for (unsigned port = first; port <= last; ++port) {
      // A null array makes this a counting pass. Repeated ports are not merged, so each occurrence
      // takes an entry.
      if (ports) ports[*count] = static_cast<uint16_t>(port);
      ++*count;
    }
  }
  // The pool keeps its count in 16 bits, which sets the upper limit.
  if (*count == 0 || *count > 65535) {
    element_error(b, element, nullptr, "Port pool contains no values\n");
    return QTR1_STC_XMLDOCUMENTERROR;
  }
  return QTR1_STC_OK;
}

// Runs pool_values twice over the same text: once to validate and count, then to fill the array
// once its size is known. The second pass cannot fail where the first succeeded, so its status is
// not examined. After an error the unlinked pool simply stays on the gateway heap until that is
// released.
QTR1_stc_t make_portpool(Builder& b, const QTRBG_element_t* element) {
  uint32_t count = 0;
  QTR1_stc_t status = pool_values(b, element, nullptr, &count);
  if (status != QTR1_STC_OK) return status;
  auto* pool = static_cast<QTRBG_pdb_t*>(
      QTRBG_AllocHeap(&b.gateway->heap, static_cast<uint32_t>(sizeof(QTRBG_pdb_t) + count * 2), true));
  if (pool == nullptr) return QTR1_STC_NOMEMORY;
  status = make_element_name(b, element, nullptr, &pool->name);
  if (status != QTR1_STC_OK) return status;
  // Pools are referred to by name alone, so a second one with the same name could not be told
  // apart. The check comes before linking, or the pool would find itself.
  for (QTRBG_pdb_t* other = b.gateway->pools; other; other = other->next)
    if (strcmp(other->name, pool->name) == 0) {
      element_error(b, element, nullptr, "Port pool \"%s\" already declared\n", pool->name);
      return QTR1_STC_XMLDOCUMENTERROR;
    }
  pool_values(b, element, pool->ports, &count);
  pool->count = static_cast<uint16_t>(count);
  pool->cursor = 0;
  pool->next = b.gateway->pools;
  b.gateway->pools = pool;
  return QTR1_STC_OK;
}

// The order is fixed by the switch in make_interface, which uses the index: 0 proxy, 1 local, 2
// listen, 3 connect. The null ends the search in attr_keyword.
const char* const kRoles[] = {"proxy", "local", "listen", "connect", nullptr};
const char* const kVersions[] = {"4", "6", nullptr};
const char* const kNoYes[] = {"no", "yes", nullptr};
const char* const kErrors[] = {"fail", "ignore", nullptr};

// Adds at the tail, so lists keep document order. The item's next must already be null; items rely
// on zeroed heap memory for that.
template <typename T>
void append(T** list, T* item) {
  while (*list) list = &(*list)->next;
  *list = item;
}

// Copies the address, because the caller's work array is overwritten by the next token and freed
// at the end. The caller still has to link the endpoint into its lists.
QTRBG_edb_t* new_endpoint(Builder& b, QTRBG_bdb_t* bind, uint32_t port, const uint8_t* address) {
  auto* endpoint = static_cast<QTRBG_edb_t*>(QTRBG_AllocHeap(&b.gateway->heap, sizeof(QTRBG_edb_t), true));
  if (endpoint == nullptr) return nullptr;
  endpoint->bind = bind;
  endpoint->port = port;
  memcpy(endpoint->address, address, 28);
  return endpoint;
}

// Turns an element's text into endpoints on *list. A bind uses it for its own local addresses and
// once more for each child's remote addresses. Only the local side of a connecting interface
// passes connecting as true, which allows port 0 or a pool name. Endpoints added before a failure
// remain on the list, but the caller then never links the bind.
QTR1_stc_t make_address_list(Builder& b, const QTRBG_element_t* element, QTRBG_edb_t** list, QTRBG_bdb_t* bind,
                             const char* port_name, bool connecting, bool local) {
  uint32_t on_error = 0;
  QTR1_stc_t status = attr_keyword(b, element, "error", false, kErrors, &on_error, 0);
  if (status != QTR1_STC_OK) return status;
  const bool fail = on_error == 0;
  uint32_t port = 0;
  if (!connecting) {
    status = attr_number(b, element, port_name, false, &port, 0, 0, 65535);
    if (status != QTR1_STC_OK) return status;
  } else {
    const char* text = nullptr;
    // A minimum of 0 cannot fail, so the status carries nothing.
    attr_string(b, element, port_name, false, &text, 0);
    // Pool names cannot begin with a digit, so the first character decides between a port number
    // and a pool name.
    if (text && text[0] >= '0' && text[0] <= '9') {
      status = attr_number(b, element, port_name, false, &port, 0, 0, 65535);
      if (status != QTR1_STC_OK) return status;
    } else if (text) {
      QTRBG_pdb_t* pool = b.gateway->pools;
      while (pool && strcmp(pool->name, text) != 0) pool = pool->next;
      // Under error="ignore" this leaves early with success, so the bind gets neither a pool nor
      // any local addresses from this element.
      if (pool == nullptr) {
        element_error(b, element, find_attribute(element, port_name, false), "Port pool \"%s\" not defined\n", text);
        // Under error="fail" a connection that cannot take its ports fails the load.
        return fail ? QTR1_STC_XMLELEMENTINCONSISTENCY : QTR1_STC_OK;
      }
      // The port stays 0 here, so a token without a port of its own yields an endpoint with port 0
      // and the pool recorded on the bind.
      bind->pool = pool;
    }
  }
  // Freed only at the end of the function, so the loop below must leave by break or continue, not
  // by return.
  auto* work = static_cast<QTRB_slot_t*>(calloc(kMaxAddresses, sizeof(QTRB_slot_t)));
  if (work == nullptr) {
    element_error(b, element, nullptr, "Main storage exhausted\n");
    return QTR1_STC_NOMEMORY;
  }
  const QTRB_ipfb_t* family = bind->family;
  // An element without text acts as the single token "*".
  const char* cursor = element->text ? element->text : "*";
  size_t remaining = element->text ? element->text_length : 1;
  const char* token;
  size_t length;
  QTR1_stc_t result = QTR1_STC_OK;
  while (BSS1_Tokenize(&cursor, &remaining, &token, &length, nullptr) == 0) {
    std::string text(token, length);
    std::string host;
    const char* after = nullptr;
    uint32_t token_port = port;
    // Parentheses let a host contain colons: "(::1):1918" gives host ::1 and port 1918. Without
    // them the first colon ends the host, as in "alpha:1918". A port given here replaces the
    // attribute's port for this token only.
    if (text[0] == '(') {
      size_t close = text.find(')');
      if (close == std::string::npos) {
        element_error(b, element, nullptr, "Unsupported address envelope \"%.*s\"\n", static_cast<int>(length), token);
        continue;
      }
      host = text.substr(1, close - 1);
      size_t colon = text.find(':', close);
      if (colon != std::string::npos) after = text.c_str() + colon + 1;
    } else {
      size_t colon = text.find(':');
      host = text.substr(0, colon);
      if (colon != std::string::npos) after = text.c_str() + colon + 1;
    }
    if (after) {
      unsigned value = 0;
      int used = 0;
      if (sscanf(after, "%u%n", &value, &used) != 1) {
        element_error(b, element, nullptr, "%s missing or invalid: \"%s\"\n", port_name, text.c_str());
      } else {
        if (static_cast<size_t>(used) != strlen(after))
          element_error(b, element, nullptr, "%s must be numeric: \"%s\"\n", port_name, text.c_str());
        token_port = value & 0xFFFF;
      }
    }
    // Listening and remote addresses need a definite port. The loop goes on so that later tokens
    // are checked too, but result already makes the list fail.
    if (token_port == 0 && !connecting) {
      element_error(b, element, nullptr, "Ephemeral (%u) %s not allowed\n", 0u, port_name);
      result = QTR1_STC_ENDPOINTREQUIRED;
      continue;
    }
    uint32_t found = QTRB_HostByName(&qtrb::anchor().lock, host.c_str(), kMaxAddresses, work, family->native_family);
    if (found == 0) {
      element_error(b, element, nullptr, "Unable to convert %s address: \"%.*s\"\n", family->label,
                    static_cast<int>(host.size()), host.data());
      if (!fail) continue;
      // Under error="fail" an address that cannot be converted fails the load.
      result = QTR1_STC_NAMENOTFOUND;
      break;
    }
    // One host may resolve to several addresses, and each becomes an endpoint of its own with the
    // same port.
    for (uint32_t i = 0; i < found; ++i) {
      qtrb::set_port(work[i], static_cast<uint16_t>(token_port));
      // Only local endpoints with a definite port can collide, so only these are entered in the
      // gateway-wide fixed list.
      bool fixed = local && token_port != 0;
      bool skip = false;
      if (fixed) {
        for (QTRBG_edb_t* other = b.gateway->fixed; other; other = other->chain) {
          if (qtrb::family_of(other->address) != family->native_family) continue;
          if (!qtrb::same_host(other->address, work[i]) || qtrb::port_of(other->address) != token_port) continue;
          // The same address and port under another bind is a conflict; repeated within one bind
          // it is merely a duplicate and is skipped. Two binds may share a host as long as their
          // ports differ.
          if (other->bind != bind) {
            element_error(b, element, nullptr, "Local port conflict: %u\n", token_port);
            result = QTR1_STC_DUPLICATELOCALBINDING;
          }
          skip = true;
          break;
        }
      }
      if (result == QTR1_STC_DUPLICATELOCALBINDING) break;
      if (skip) continue;
      QTRBG_edb_t* endpoint = new_endpoint(b, bind, token_port, work[i]);
      if (endpoint == nullptr) {
        element_error(b, element, nullptr, "Main storage exhausted\n");
        if (fail) {
          result = QTR1_STC_NOMEMORY;
          break;
        }
        continue;
      }
      if (fixed) {
        // The endpoint sits on two lists at once: chain links the fixed list and next links the
        // bind's list, so neither field can stand in for the other.
        endpoint->chain = b.gateway->fixed;
        b.gateway->fixed = endpoint;
      }
      append(list, endpoint);
    }
    // Running out of memory ends the token loop as well; a port conflict leaves only the address
    // loop.
    if (result == QTR1_STC_NOMEMORY) break;
  }
  free(work);
  return result;
}

// Builds one bind and appends it to the interface only once it is complete. The attributes are
// inherited, so ipversion, ssl, pipe or service can be set once on an enclosing element.
QTR1_stc_t make_bind_definitions(Builder& b, const QTRBG_element_t* element, QTRBG_idb_t* interface) {
  uint32_t version = 0, ssl = 0, pipe = 0;
  QTR1_stc_t status = attr_keyword(b, element, "ipversion", false, kVersions, &version, 0);
  if (status == QTR1_STC_OK) status = attr_keyword(b, element, "ssl", false, kNoYes, &ssl, 0);
  if (status == QTR1_STC_OK) status = attr_keyword(b, element, "pipe", false, kNoYes, &pipe, 0);
  if (status != QTR1_STC_OK) return status;
  QTRB_anchor_t& anchor = qtrb::discovered_anchor();
  QTRB_ipfb_t* family = version == 1 ? &anchor.ipv6 : &anchor.ipv4;
  // A family without interfaces on this host drops the bind but reports success, so one
  // configuration can list both families. The interface may end up with fewer binds than the
  // document shows.
  if (family->interfaces.empty()) {
    element_error(b, element, nullptr, "%s addresses are not supported, ignored\n", family->label);
    return QTR1_STC_OK;
  }
  auto* bind = static_cast<QTRBG_bdb_t*>(QTRBG_AllocHeap(&b.gateway->heap, sizeof(QTRBG_bdb_t), true));
  if (bind == nullptr) return QTR1_STC_NOMEMORY;
  bind->flags = (ssl ? BDB_SSL : 0) | (pipe ? BDB_PIPE : 0);
  // Relay interfaces need no service name; all others must have one, on the bind or an ancestor.
  if (!(interface->flags & IDB_RELAY)) {
    const char* service = nullptr;
    status = attr_string(b, element, "service", false, &service, 1);
    if (status != QTR1_STC_OK) return status;
    bind->service_length = static_cast<uint32_t>(strlen(service));
    bind->service = heap_text(b, service, bind->service_length);
    if (bind->service == nullptr) return QTR1_STC_NOMEMORY;
  }
  bind->interface = interface;
  // Points into the process-wide anchor rather than the gateway heap, so releasing the gateway
  // leaves the family alone.
  bind->family = family;
  const bool connecting = (interface->flags & IDB_CONNECTING) != 0;
  status = make_address_list(b, element, &bind->locals, bind, "localport", connecting, true);
  // Each child supplies remote addresses and inherits from the bind, so a remoteport on the bind
  // serves all children that do not set their own.
  for (const QTRBG_element_t* child = element->children; child && status == QTR1_STC_OK; child = child->sibling)
    status = make_address_list(b, child, &bind->remotes, bind, "remoteport", false, false);
  if (status != QTR1_STC_OK) return status;
  // Also reached when children exist but every address was skipped under error="ignore".
  if (connecting && bind->remotes == nullptr) {
    element_error(b, element, nullptr, "Connection markup omitted\n");
    return QTR1_STC_NEEDCONNECTIONTAG;
  }
  append(&interface->binds, bind);
  return QTR1_STC_OK;
}

// Builds an interface and, through itself, its downstream interfaces. A non-null upstream marks
// the nested level, where further interfaces are refused, so nesting is one level deep. The role
// is required but may be inherited, so a downstream interface can take it from the one around it.
QTR1_stc_t make_interface(Builder& b, QTRBG_zdb_t* zone, const QTRBG_element_t* element, QTRBG_idb_t** list,
                          QTRBG_idb_t* upstream) {
  uint32_t role = 0;
  QTR1_stc_t status = attr_keyword(b, element, "role", false, kRoles, &role, 1);
  if (status != QTR1_STC_OK) return status;
  auto* interface = static_cast<QTRBG_idb_t*>(QTRBG_AllocHeap(&b.gateway->heap, sizeof(QTRBG_idb_t), true));
  if (interface == nullptr) return QTR1_STC_NOMEMORY;
  status = make_element_name(b, element, zone->name, &interface->name);
  if (status != QTR1_STC_OK) return status;
  const bool downstream = upstream != nullptr;
  interface->zone = zone;
  interface->upstream = upstream;
  if (downstream) interface->flags |= IDB_DOWNSTREAM;
  // Must run before the children are built, because make_bind_definitions reads the relay and
  // connecting flags. Proxy and local connect only at the top level, whereas connect does so at
  // either level.
  switch (role) {
    case 1: interface->flags |= IDB_LOCAL; [[fallthrough]];
    case 0: if (!downstream) interface->flags |= IDB_CONNECTING; break;
    case 2: interface->flags |= IDB_RELAY; break;
    case 3: interface->flags |= IDB_RELAY | IDB_CONNECTING; break;
  }
  for (const QTRBG_element_t* child = element->children; child && status == QTR1_STC_OK; child = child->sibling) {
    if (child->kind == KIND_BIND) {
      status = make_bind_definitions(b, child, interface);
    } else if (downstream) {
      element_error(b, child, nullptr, "Interface not allowed within downstream interface \"%s\"", interface->name);
      status = QTR1_STC_DOWNSTREAMNESTING;
    } else {
      status = make_interface(b, zone, child, &interface->downstream, interface);
    }
  }
  if (status != QTR1_STC_OK) return status;
  if (interface->downstream) interface->flags |= IDB_UPSTREAM;
  interface->operations = (interface->flags & IDB_RELAY) ? QTRBG_RelayOperations() : QTRBG_ProxyOperations();
  append(list, interface);
  return QTR1_STC_OK;
}

// Builds a zone with its slot array in the same allocation, so maxconn must be known first and the
// array cannot grow later. The limits are inherited and can be set for all zones on the gateway
// element.
QTR1_stc_t make_zone(Builder& b, const QTRBG_element_t* element) {
  uint32_t bufsize, minbufs, maxbufs, maxconn;
  QTR1_stc_t status = attr_number(b, element, "bufsize", false, &bufsize, 2048, 256, 16384);
  if (status == QTR1_STC_OK) status = attr_number(b, element, "minbufs", false, &minbufs, 64, 4, 1024);
  if (status == QTR1_STC_OK) status = attr_number(b, element, "maxbufs", false, &maxbufs, 128, 8, 2048);
  if (status == QTR1_STC_OK) status = attr_number(b, element, "maxconn", false, &maxconn, 2041, 8, 4096);
  if (status != QTR1_STC_OK) return status;
  auto* zone = static_cast<QTRBG_zdb_t*>(QTRBG_AllocHeap(
      &b.gateway->heap, static_cast<uint32_t>(sizeof(QTRBG_zdb_t) + maxconn * sizeof(QTRBG_slot_t)), true));
  if (zone == nullptr) return QTR1_STC_NOMEMORY;
  status = make_element_name(b, element, b.gateway->name, &zone->name);
  if (status != QTR1_STC_OK) return status;
  zone->gateway = b.gateway;
  zone->bufsize = bufsize;
  zone->minbufs = minbufs;
  zone->maxbufs = maxbufs;
  zone->maxconn = maxconn;
  // Starts empty so that atol gives 0 if no process id is filled in.
  char pid[32] = "";
  BSS1_Info(BSS1_INFO_PID, pid, sizeof pid);
  uint32_t process = static_cast<uint32_t>(atol(pid));
  // Counts down so that slots are handed out from the lowest. Links are index plus one, with 0 as
  // the end: for 8 slots, free_head ends at 1, slot 0 links to 2 and slot 7 to 0.
  for (uint32_t i = maxconn; i-- > 0;) {
    // The index takes the low 14 bits and the process id starts above them: index 5 in process 100
    // gives 1638405. The maxconn limit of 4096 keeps the index clear of the process bits.
    zone->slots[i].cit = i | (process << 14);
    zone->slots[i].link = zone->free_head;
    zone->free_head = i + 1;
  }
  for (const QTRBG_element_t* child = element->children; child; child = child->sibling) {
    status = make_interface(b, zone, child, &zone->interfaces, nullptr);
    if (status != QTR1_STC_OK) return status;
    // New interfaces go to the tail, so the last one is the one just made.
    QTRBG_idb_t* made = zone->interfaces;
    while (made->next) made = made->next;
    if (made->downstream == nullptr) {
      element_error(b, child, nullptr, "Interface \"%s\" contains no downstream interfaces\n", made->name);
      return QTR1_STC_NODOWNSTREAMINTERFACES;
    }
  }
  append(&b.gateway->zones, zone);
  if (zone->interfaces == nullptr) {
    element_error(b, element, nullptr, "Zone \"%s\" contains no interfaces\n", zone->name);
    return QTR1_STC_NOINTERFACESINZONE;
  }
  return QTR1_STC_OK;
}

}  // namespace

// Allocates the gateway descriptor from the very heap it will own, which is why the heap starts in
// a local variable and is stored into the gateway afterwards. *out is written only on success.
QTR1_stc_t QTRBG_CreateGateway(QTRBG_document_t* document, QTRBG_gdb_t** out) {
  QTRBG_block_t* heap = nullptr;
  auto* gateway = static_cast<QTRBG_gdb_t*>(QTRBG_AllocHeap(&heap, sizeof(QTRBG_gdb_t), true));
  if (gateway == nullptr) return QTR1_STC_NOMEMORY;
  gateway->heap = heap;
  Builder b{document, gateway};
  const QTRBG_element_t* root = document->root;
  QTR1_stc_t status = make_element_name(b, root, nullptr, &gateway->name);
  if (status == QTR1_STC_OK && QTRBG_GatewayOpen(gateway->name)) status = QTR1_STC_GATEWAYNAMEEXISTS;
  if (status == QTR1_STC_OK) status = attr_number(b, root, "threads", false, &gateway->threads, 32, 1, 256);
  // All pools are built before any zone, so a bind can name a pool that the document declares
  // further down.
  for (const QTRBG_element_t* child = root->children; child && status == QTR1_STC_OK; child = child->sibling)
    if (child->kind == KIND_PORTPOOL) status = make_portpool(b, child);
  for (const QTRBG_element_t* child = root->children; child && status == QTR1_STC_OK; child = child->sibling)
    if (child->kind == KIND_ZONE) status = make_zone(b, child);
  if (status == QTR1_STC_OK && gateway->zones == nullptr) {
    element_error(b, root, nullptr, "Gateway \"%s\" contains no zones\n", gateway->name);
    status = QTR1_STC_NOZONESINGATEWAY;
  }
  // One release undoes everything, whichever step failed. It frees the gateway too, so nothing may
  // read it afterwards.
  if (status != QTR1_STC_OK) {
    QTRBG_ReleaseHeap(gateway->heap);
    return status;
  }
  *out = gateway;
  return QTR1_STC_OK;
}

// The document is released whether or not the build succeeded, so the gateway must hold copies of
// its strings. On success the caller owns the gateway and gives it back through
// QTRBG_ReleaseGateway.
extern "C" QTR1_stc_t QTRBG_ConfigurationLoader(const char* file, BSS1_Format* target, QTRBG_gdb_t** gateway) {
  QTRBG_document_t* document = nullptr;
  QTR1_stc_t status = QTRBG_ConfigParser(file, &document, target);
  if (status != QTR1_STC_OK) return status;
  status = QTRBG_CreateGateway(document, gateway);
  QTRBG_ReleaseHeap(document->heap);
  return status;
}

// The gateway lies in its own heap, so this ends the pointer itself along with its zones,
// interfaces, binds, endpoints and pools. Null is accepted and does nothing.
extern "C" void QTRBG_ReleaseGateway(QTRBG_gdb_t* gateway) {
  if (gateway) QTRBG_ReleaseHeap(gateway->heap);
}
