#include "ujx_slot.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "qlogfmt/format_settings.h"

namespace gnxhost {

bool isVariableReference(const char* value) {
  if (value == nullptr || value[0] != '$') return false;
  for (const char* p = value + 1; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

UJXSlot::UJXSlot(const char* name, const char* value, int32_t type, FormatSettings* settings)
    : type_(type), settings_(settings) {
  takeName(name);
  value_ = type == kDefault ? defaultValue(settings) : stripValueQuotes(value);
}

UJXSlot::UJXSlot(const char* name, int32_t type, FormatSettings* settings)
    : type_(type), settings_(settings) {
  takeName(name);
}

void UJXSlot::takeName(const char* name) {
  if (name == nullptr) name = "";
  if (name[0] == '-') {
    visible_ = false;
    ++name;
  }
  name_ = name;
}

std::string UJXSlot::stripValueQuotes(const char* text) {
  if (text == nullptr) return "";
  std::string value(text);
  auto isQuote = [](char c) { return c == '"' || c == '\''; };
  if (!value.empty() && isQuote(value.front())) value.erase(0, 1);
  if (!value.empty() && isQuote(value.back())) value.pop_back();
  return value;
}

int UJXSlot::slotEquals(const void* a, const void* b) {
  return std::strcmp(static_cast<const UJXSlot*>(a)->getName(),
                     static_cast<const UJXSlot*>(b)->getName());
}

std::string UJXSlot::defaultValue(FormatSettings* settings) const {
  GNX_TRACE_FUNCTION();
  bool hostname = name_ == "hostname" || name_ == "origin";
  if (!hostname && name_ != "fqhostname") {
    GNX_TRACE(trace::kError, "ERROR: unrecognized DEFAULT slot: %s", name_.c_str());
    return "UNKNOWN";
  }
  char host[256] = {};
  int rc = ::gethostname(host, sizeof host - 1);
  if (rc != 0) {
    GNX_TRACE(trace::kError, "Couldn't determine hostname, rc = %d", rc);
    return "unknown";
  }
  if (hostname) return host;

  const char* domain = settings != nullptr ? settings->getenv("FQDomain") : nullptr;
  if (domain == nullptr || strcasecmp(domain, "no") == 0) {
    GNX_TRACE(trace::kDetail, "FQDomain null or no, defaulting fqhostname to empty string");
    return "";
  }
  if (std::strchr(host, '.') != nullptr) return host;
  if (strcasecmp(domain, "yes") == 0) {
    std::string qualified;
    // The resolver reports a name it does not know as an empty one.
    if (getfqhostname(host, &qualified) != 0 || qualified.empty()) {
      GNX_TRACE(trace::kError, "ERROR: getfqhostname() failed, sticking with short hostname");
      return host;
    }
    return qualified;
  }
  return std::string(host) + "." + domain;
}

}  // namespace gnxhost
