// The ASCII weight table of a collator, read from its sort keys of single characters.
#include "ascii_collation.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qlctext {
namespace {

// Attributes under which a character's weights do not depend on its neighbours.
bool plainAttributes(const UCollator* collator) {
  struct Required {
    UColAttribute attribute;
    UColAttributeValue value;
  } const required[] = {
      {UCOL_STRENGTH, UCOL_TERTIARY},
      {UCOL_FRENCH_COLLATION, UCOL_OFF},
      {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
      {UCOL_CASE_FIRST, UCOL_OFF},
      {UCOL_CASE_LEVEL, UCOL_OFF},
      {UCOL_NUMERIC_COLLATION, UCOL_OFF},
  };
  for (const Required& r : required) {
    UErrorCode error = U_ZERO_ERROR;
    if (ucol_getAttribute(collator, r.attribute, &error) != r.value || U_FAILURE(error)) {
      return false;
    }
  }
  return true;
}

// Whether a contraction, prefix rule or expansion involves ASCII characters only.
bool hasAsciiRules(const UCollator* collator) {
  UErrorCode error = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &error);
  bool found = U_FAILURE(error);
  for (USet* set : {contractions, expansions}) {
    const int32_t items = found ? 0 : uset_getItemCount(set);
    for (int32_t k = 0; k < items && !found; ++k) {
      UChar32 first = 0, last = 0;
      UChar text[64];
      UErrorCode itemError = U_ZERO_ERROR;
      const int32_t length = uset_getItem(set, k, &first, &last, text, 64, &itemError);
      if (U_FAILURE(itemError)) {
        found = true;
      } else if (length == 0) {
        found = first < 0x80;  // a range of single characters
      } else {
        found = std::all_of(text, text + length, [](UChar c) { return c < 0x80; });
      }
    }
  }
  uset_close(contractions);
  uset_close(expansions);
  return found;
}

// A sort key's levels: primary, secondary and tertiary bytes.
struct Levels {
  std::string primary, secondary, tertiary;
};

bool levelsOf(const UCollator* collator, UChar c, Levels* levels) {
  uint8_t key[64];
  const int32_t length = ucol_getSortKey(collator, &c, 1, key, sizeof key);
  if (length <= 0 || length > static_cast<int32_t>(sizeof key) || key[length - 1] != 0) {
    return false;
  }
  std::string* parts[] = {&levels->primary, &levels->secondary, &levels->tertiary};
  int32_t part = 0;
  for (int32_t i = 0; i + 1 < length; ++i) {
    if (key[i] == 0x01) {
      if (++part > 2) return false;
    } else {
      parts[part]->push_back(static_cast<char>(key[i]));
    }
  }
  return part == 2;
}

// The rank of each value among the distinct values, from 1.
std::vector<uint8_t> ranks(const std::vector<std::string>& values) {
  std::vector<std::string> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<uint8_t> result;
  for (const std::string& v : values) {
    result.push_back(static_cast<uint8_t>(
        1 + (std::lower_bound(distinct.begin(), distinct.end(), v) - distinct.begin())));
  }
  return result;
}

// Whether one of the byte strings begins another: then a sequence of ranks would not
// order as the concatenated weights do.
bool anyPrefix(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  for (size_t k = 1; k < values.size(); ++k) {
    if (values[k].compare(0, values[k - 1].size(), values[k - 1]) == 0) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<const AsciiWeights> asciiWeightsOf(const UCollator* collator) {
  if (collator == nullptr || !plainAttributes(collator) || hasAsciiRules(collator)) {
    return nullptr;
  }
  std::vector<UChar> weighted;
  std::vector<std::string> primaries, tertiaries;
  std::string secondary;
  for (UChar c = 1; c < 0x80; ++c) {
    Levels levels;
    if (!levelsOf(collator, c, &levels)) return nullptr;
    if (levels.primary.empty()) {
      // Without a primary weight only a character with no weight at all is simple.
      if (!levels.secondary.empty() || !levels.tertiary.empty()) return nullptr;
      continue;
    }
    if (levels.tertiary.size() != 1 || levels.secondary.empty()) return nullptr;
    if (secondary.empty()) secondary = levels.secondary;
    if (levels.secondary != secondary) return nullptr;
    weighted.push_back(c);
    primaries.push_back(levels.primary);
    tertiaries.push_back(levels.tertiary);
  }
  std::vector<std::string> distinctPrimaries = primaries;
  std::sort(distinctPrimaries.begin(), distinctPrimaries.end());
  distinctPrimaries.erase(std::unique(distinctPrimaries.begin(), distinctPrimaries.end()),
                          distinctPrimaries.end());
  if (anyPrefix(distinctPrimaries)) return nullptr;
  auto weights = std::make_unique<AsciiWeights>();
  const std::vector<uint8_t> primaryRanks = ranks(primaries);
  const std::vector<uint8_t> tertiaryRanks = ranks(tertiaries);
  for (size_t k = 0; k < weighted.size(); ++k) {
    weights->primary[weighted[k]] = primaryRanks[k];
    weights->tertiary[weighted[k]] = tertiaryRanks[k];
  }
  return weights;
}

}  // namespace qlctext
