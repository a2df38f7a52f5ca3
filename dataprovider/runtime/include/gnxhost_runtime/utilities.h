// Free-standing helpers of the data provider: strict numeric conversion of attribute
// texts, "${NAME}" substitution in configuration texts, the fully qualified host name, a
// running average and UTF-8/UTF-16 conversions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gnxhost {

// The text as a signed 64-bit decimal number; null gives 0. Problems are traced.
int64_t factory_atoll(const char* text);

// The fully qualified name of the host, or "" when none is known. Always 0.
int getfqhostname(const char* host, std::string* fqhostname);

// Two backslashes and the host name.
std::u16string getUNCHostname(const char16_t* host);

// True for the names any configuration text may refer to.
bool isSubstitutionAllowed(const char* name);
// Without spaces, tabs, carriage returns and line feeds at either end.
std::string trimWhitespace(std::string_view text);

class ZJClientClassList;

class Utilities {
 public:
  // The process-wide list of the running agent's query classes.
  static ZJClientClassList* getClientClassList();
  // A copy of the text with its "${NAME}" references replaced by configuration
  // properties (of the subnode when both subnode texts are given). Unless allow_all, only
  // the names isSubstitutionAllowed accepts are replaced; other references are removed.
  // The values of secret names (qfn::IsSecretName) never show in the trace; secrets, when
  // given, receives them so that the caller can mask its own traces of the result.
  static std::string substituteEnvVars(const char* text, const char* subnode_type,
                                       const char* subnode_instance, bool allow_all,
                                       std::vector<std::string>* secrets = nullptr);
  // (value + n * previous) / (n + 1); the value itself without a previous average (-1.0)
  // or with n = 0.
  static double computeRunningAverage(double previous, double value, int32_t n);
  static std::u16string utf8ToWide(const char* text);
  static std::string wideToUtf8(const char16_t* text);
};

}  // namespace gnxhost
