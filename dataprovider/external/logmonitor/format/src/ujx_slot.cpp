#include "ujx_slot.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "host_name.h"
#include "qlogfmt/format_settings.h"
#include "text_pool.h"

namespace gnxhost {

bool isVariableReference(const char* value) {
  return value != nullptr && isVariableReference(std::string_view(value));
}

bool isVariableReference(std::string_view value) {
  if (value.empty() || value[0] != '$') return false;
  for (char c : value.substr(1))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

UJXSlot::UJXSlot(std::string_view name, std::string_view value, int32_t type,
                 FormatSettings* settings, TextPool* texts, HostName* host_name)
    : type_(type), texts_(texts) {
  takeName(name);
  if (type == kDefault)
    takeValue(defaultValue(settings, host_name));
  else
    takeValue(StripQuotes(value));
}

UJXSlot::UJXSlot(std::string_view name, int32_t type, FormatSettings* /*settings*/, TextPool* texts)
    : type_(type), texts_(texts) {
  takeName(name);
}

UJXSlot::UJXSlot(const char* name, const char* value, int32_t type, FormatSettings* settings)
    : UJXSlot(name ? name : "", value ? value : "", type, settings, nullptr) {}

UJXSlot::UJXSlot(const char* name, int32_t type, FormatSettings* settings)
    : UJXSlot(name ? name : "", type, settings, nullptr) {}

void UJXSlot::takeName(std::string_view name) {
  if (!name.empty() && name[0] == '-') {
    visible_ = false;
    name.remove_prefix(1);
  }
  if (texts_ != nullptr) {
    name_ = texts_->Copy(name);
    return;
  }
  if (!own_texts_) own_texts_ = std::make_unique<OwnTexts>();
  name_ = own_texts_->name.assign(name);
}

void UJXSlot::takeValue(std::string_view value) {
  has_value_ = true;
  if (texts_ != nullptr) {
    value_ = texts_->Copy(value);
    return;
  }
  if (!own_texts_) own_texts_ = std::make_unique<OwnTexts>();
  value_ = own_texts_->value.assign(value);
}

void UJXSlot::setValue(std::string_view text) { takeValue(StripQuotes(text)); }

void UJXSlot::addPrintfVar(std::string_view name) {
  // The configuration that keeps a pooled slot destroys only its PRINTF slots.
  if (texts_ != nullptr && type_ != kPrintf)
    throw std::logic_error("PRINTF arguments for a slot of another type");
  if (!printf_vars_) printf_vars_ = std::make_unique<std::vector<std::string>>();
  printf_vars_->emplace_back(name);
}

const std::vector<std::string>& UJXSlot::getPrintfVars() const {
  static const std::vector<std::string> kNone;
  return printf_vars_ ? *printf_vars_ : kNone;
}

std::string_view UJXSlot::StripQuotes(std::string_view text) {
  auto isQuote = [](char c) { return c == '"' || c == '\''; };
  if (!text.empty() && isQuote(text.front())) text.remove_prefix(1);
  if (!text.empty() && isQuote(text.back())) text.remove_suffix(1);
  return text;
}

std::string UJXSlot::stripValueQuotes(const char* text) {
  return text == nullptr ? std::string() : std::string(StripQuotes(text));
}

int UJXSlot::slotEquals(const void* a, const void* b) {
  return std::strcmp(static_cast<const UJXSlot*>(a)->getName(),
                     static_cast<const UJXSlot*>(b)->getName());
}

std::string UJXSlot::defaultValue(FormatSettings* settings, HostName* host_name) const {
  GNX_TRACE_FUNCTION();
  bool hostname = name_ == "hostname" || name_ == "origin";
  if (!hostname && name_ != "fqhostname") {
    GNX_TRACE(trace::kError, "ERROR: unrecognized DEFAULT slot: %s", name_.data());
    return "UNKNOWN";
  }
  char host[256] = {};
  int rc = host_name != nullptr ? host_name->Read(host, sizeof host - 1)
                                : ::gethostname(host, sizeof host - 1);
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
