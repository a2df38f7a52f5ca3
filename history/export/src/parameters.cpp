// Parsing of export parameters. Values of password keywords are never traced.
#include "qys/parameters.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "qfn/ras1.h"
#include "qfn/safety.h"

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool isSecretKeyword(const char* keyword) { return keyword != nullptr && qfn::IsSecretName(keyword); }

JQXCode JQExporterParameters::add(std::string keyword, std::string value) {
  RAS1_DECLARE("QYS");
  keyword = Upper(std::move(keyword));
  RAS1_TRACE(RAS1_DETAIL, "Parameter %s = \"%s\"", keyword.c_str(),
             isSecretKeyword(keyword.c_str()) ? qfn::MaskSecret(value).c_str() : value.c_str());
  keywords_.push_back(std::move(keyword));
  values_.push_back(std::move(value));
  flags_.push_back(0);
  return 0;
}

JQXCode JQExporterParameters::parseCommandLineParms(int argc, const char* const* argv, int* target, int* mode) {
  *target = 0;
  *mode = 1;
  if (argc > 0 && argv[0] != nullptr) {
    const char* base = argv[0];
    for (const char* p = argv[0]; *p; ++p)
      if (*p == '/' || *p == '\\') base = p + 1;
    programName_ = base;
  }
  if (argc < 2 || argv[1] == nullptr) return JQX_InvalidExportType;
  const char* kind = argv[1];
  if (strcasecmp(kind, "DBC") == 0) {
    *target = 2;
  } else if (strcasecmp(kind, "EXCEL") == 0) {
    *target = 3;
  } else if (strcasecmp(kind, "MAIL") == 0 || strcasecmp(kind, "EMAIL") == 0) {
    *target = 1;
  } else if (strcasecmp(kind, "SERVER") == 0) {
    *target = 5;
    *mode = 6;
  } else if (strcasecmp(kind, "POP3") == 0) {
    *target = 2;
    *mode = 5;
  } else {
    return JQX_InvalidExportType;
  }
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    const char* eq = arg ? std::strchr(arg, '=') : nullptr;
    if (eq == nullptr || eq == arg || eq[1] == '\0') return JQX_InvalidParameterFormat;
    add(std::string(arg, static_cast<size_t>(eq - arg)), std::string(eq + 1));
  }
  return 0;
}

JQXCode JQExporterParameters::parseWarehouseParms(const char* text) {
  RAS1_DECLARE("QYS");
  if (text == nullptr) return 0;
  RAS1_TRACE(RAS1_DETAIL, "Warehouse Parms\n\"%s\"", text);
  const char* trigger = std::strstr(text, "TRIGGER(");
  if (trigger == nullptr) return 0;
  int entries = 0;
  for (const char* p = text; *p; ++p)
    if (*p == '(') ++entries;
  const char* cursor = trigger + std::strlen("TRIGGER(");
  for (int e = 0; e < entries && cursor != nullptr && *cursor != '\0'; ++e) {
    std::string piece(cursor, strnlen(cursor, 64));
    size_t kwEnd = piece.find_first_of(" (");
    std::string keyword = piece.substr(0, kwEnd);
    std::string value;
    if (kwEnd != std::string::npos) {
      size_t start = piece.find_first_not_of(" (", kwEnd);
      if (start != std::string::npos) {
        size_t end = piece.find_first_of(" )", start);
        value = piece.substr(start, end == std::string::npos ? std::string::npos : end - start);
      }
    }
    if (keyword.find(')') != std::string::npos) {
      // "TRIGGER(5)" or "TRIGGER(5),P1(Y)": the trigger's own count, not a parameter.
      const char* comma = std::strchr(cursor, ',');
      cursor = comma ? comma + 1 : nullptr;
      continue;
    }
    if (keyword.empty() || value.empty()) {
      RAS1_TRACE(RAS1_ERROR, "parseParm  failed to tokenize:%s", piece.c_str());
      RAS1_TRACE(RAS1_ERROR, "Historical warehousing will not operate properly!\n");
      return JQX_InvalidParameterFormat;
    }
    add(keyword, value);
    const char* comma = std::strchr(cursor, ',');
    cursor = comma ? comma + 1 : nullptr;
  }
  for (int bit = 0; bit < 8; ++bit) {
    std::string name = "P" + std::to_string(bit + 1);
    const char* v = locateParameter(name.c_str());
    if (v != nullptr && (v[0] == 'Y' || v[0] == 'y')) options_ |= 1u << (31 - bit);
  }
  return 0;
}

const char* JQExporterParameters::locateParameter(const char* keyword) {
  for (size_t i = 0; i < keywords_.size(); ++i)
    if (keywords_[i] == keyword) {
      flags_[i] |= 1u << 31;
      return values_[i].c_str();
    }
  return nullptr;
}

int JQExporterParameters::countParameter(const char* keyword) const {
  int n = 0;
  for (const std::string& k : keywords_)
    if (k == keyword) ++n;
  return n;
}

std::vector<const char*> JQExporterParameters::stackParameters(const char* keyword, int* count) const {
  std::vector<const char*> out;
  int wanted = (count == nullptr || *count < 1) ? INT32_MAX : *count;
  for (size_t i = 0; i < keywords_.size() && static_cast<int>(out.size()) < wanted; ++i)
    if (keywords_[i] == keyword) out.push_back(values_[i].c_str());
  if (count != nullptr) *count = static_cast<int>(out.size());
  return out;
}
