#include "gnxhost_runtime/utilities.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/string_buffer.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "qfn/safety.h"
#include "qlctext/nls2.h"

namespace gnxhost {

int64_t factory_atoll(const char* text) {
  GNX_TRACE_BLOCK();
  if (!text) {
    GNX_TRACE(trace::kError, "NULL string provided for numeric conversion");
    return 0;
  }
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  if (errno == EINVAL) {
    GNX_TRACE(trace::kError, "Invalid value provided for numeric conversion: %s", text);
    return 0;
  }
  if (errno == ERANGE) GNX_TRACE(trace::kError, "Out of range error for numeric conversion: %s", text);
  return value;
}

bool isSubstitutionAllowed(const char* name) {
  static const char* const allowed[] = {"AGENT_BIN_DIR", "AGENT_ETC_DIR", "AGENT_LIB_DIR",
                                        "QUENDAL_HOME", "QUENDALHOME"};
  if (!name) return false;
  for (const char* a : allowed)
    if (std::strcmp(a, name) == 0) return true;
  return false;
}

std::string trimWhitespace(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(blanks);
  return std::string(text.substr(start, end - start + 1));
}

namespace {

// One line with its references replaced.
void substituteLine(const char* line, const char* subnode_type, const char* subnode_instance,
                    bool allow_all, std::string& out, std::vector<std::string>& secrets) {
  GNX_TRACE_BLOCK();
  std::string_view rest(line);
  while (true) {
    size_t open = rest.find("${");
    size_t close = open == std::string_view::npos ? open : rest.find('}', open + 2);
    if (close == std::string_view::npos) {
      out.append(rest);
      return;
    }
    out.append(rest.substr(0, open));
    std::string name(rest.substr(open + 2, close - open - 2));
    rest.remove_prefix(close + 1);
    if (!allow_all && !isSubstitutionAllowed(name.c_str())) {
      GNX_TRACE(trace::kError, "Substitution of environment variable %s not allowed", name.c_str());
      continue;
    }
    std::optional<std::string> value =
        subnode_type && subnode_instance
            ? getSubnodeConfigurationProperty(name.c_str(), subnode_type, subnode_instance)
            : getConfigurationProperty(name.c_str());
    if (!value) continue;
    out.append(*value);
    if (qfn::IsSecretName(name)) secrets.push_back(*value);
  }
}

}  // namespace

std::string Utilities::substituteEnvVars(const char* text, const char* subnode_type,
                                         const char* subnode_instance, bool allow_all,
                                         std::vector<std::string>* secrets) {
  GNX_TRACE_BLOCK();
  if (!text) return "";
  bool detail = GNX_TRACE_ON(trace::kDetail);
  if (detail) {
    RAS1_Dump(&RAS1__EPB_, __LINE__, text, std::strlen(text), "Prior to substituting variables");
    GNX_TRACE_ALWAYS("Prior to substituting variables: %s", text);
  }
  bool lines = std::strchr(text, '\n') != nullptr;
  std::string out;
  std::vector<std::string> substituted;
  StringBufferTokenizer tokenizer(text, "\n", true);
  while (const char* line = tokenizer.nextToken()) {
    substituteLine(line, subnode_type, subnode_instance, allow_all, out, substituted);
    if (lines) out += '\n';
  }
  if (detail) {
    const std::string shown = qfn::MaskSecretValues(out, substituted, "xxx");
    RAS1_Dump(&RAS1__EPB_, __LINE__, shown.data(), shown.size(),
              "Result after substituting variables");
    GNX_TRACE_ALWAYS("Result after substituting variables: %s", shown.c_str());
  }
  if (secrets != nullptr) secrets->insert(secrets->end(), substituted.begin(), substituted.end());
  return out;
}

int getfqhostname(const char* host, std::string* fqhostname) {
  GNX_TRACE_BLOCK();
  fqhostname->clear();
  if (!host || !*host) return 0;
  std::string pattern = std::string(host) + ".";
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0) {
    GNX_TRACE_ALWAYS("getaddrinfo failed for %s: %s", host, gai_strerror(rc));
    return 0;
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_canonname && std::strstr(a->ai_canonname, pattern.c_str())) {
      *fqhostname = trimWhitespace(a->ai_canonname);
      break;
    }
  }
  freeaddrinfo(found);
  return 0;
}

std::u16string getUNCHostname(const char16_t* host) {
  return u"\\\\" + std::u16string(host ? host : u"");
}

ZJClientClassList* Utilities::getClientClassList() { return &globalQueryClassList(); }

double Utilities::computeRunningAverage(double previous, double value, int32_t n) {
  if (previous == -1.0 || n == 0) return value;
  return (value / n + previous) / (1.0 / n + 1);
}

namespace {
// Translates between UTF-8 and UTF-16LE through the national-language layer.
std::string translate(uint32_t to, uint32_t from, const char* source, size_t bytes, size_t room) {
  if (bytes == 0) return "";
  std::vector<char> buffer(room + 2);
  int32_t status = 0;
  int32_t consumed = 0;
  int32_t written = NLS2_TranslateString(to, buffer.data(), static_cast<int32_t>(buffer.size()), from,
                                         source, static_cast<int32_t>(bytes), &consumed, 0, &status);
  if (status > 0 || written < 0) return "";
  return std::string(buffer.data(), static_cast<size_t>(written));
}
}  // namespace

std::u16string Utilities::utf8ToWide(const char* text) {
  if (!text) return u"";
  size_t bytes = std::strlen(text);
  std::string wide = translate(NLS2_UTF_16LE, NLS2_UTF_8, text, bytes, bytes * 2);
  std::u16string out(wide.size() / 2, u'\0');
  std::memcpy(out.data(), wide.data(), out.size() * 2);
  return out;
}

std::string Utilities::wideToUtf8(const char16_t* text) {
  if (!text) return "";
  size_t units = 0;
  while (text[units]) ++units;
  return translate(NLS2_UTF_8, NLS2_UTF_16LE, reinterpret_cast<const char*>(text), units * 2, units * 4);
}

}  // namespace gnxhost
