/*
 * Finds the type text for an affinity, asking the hub only when no kept text answers. Entries are
 * keyed by the cut affinity, so affinities that share that prefix share one text.
 */
#include "qcltask/type_text_cache.h"

#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/hub_failure.h"
#include "qcltask/hub.h"
#include "qfn/utf8.h"

namespace qcl::task {
namespace {

constexpr const char* kAllSystems = "All Managed Systems";
constexpr const char* kEverySystem = "##########################################F";
constexpr size_t kTypeTextLimit = 127;

}  // namespace

std::optional<std::string> TypeTextCache::Text(const std::string& affinity) {
  if (affinity == kEverySystem) return std::string(kAllSystems);
  const std::string cut = affinity.substr(0, kAffinityCut);
  if (cached_) {
    const auto found = texts_.find(cut);
    if (found != texts_.end()) return found->second;
  }
  std::vector<std::string> texts;
  ++requests_;
  std::string failure;
  const int status = getPcodefrmAff(&connection_, cut.c_str(), &texts, nullptr, &failure);
  // Status 1 is no failure: it yields the all-systems text below, which is cached like any other.
  // A real failure is not cached, so the next call asks again.
  if (status != 0 && status != 1) {
    if (!failure.empty()) qcl::ShowHubFailure(failure);
    return std::nullopt;
  }
  std::string text = status == 0 && !texts.empty()
                         ? std::string(qfn::Utf8Prefix(texts.front(), kTypeTextLimit))
                         : std::string(kAllSystems);
  if (cached_) texts_.emplace(cut, text);
  return text;
}

}  // namespace qcl::task
