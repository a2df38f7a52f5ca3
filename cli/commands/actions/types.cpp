/*
 * Translates between the types a user enters, the hub's affinities and the texts shown for them.
 * TypeAffinities and DetailAffinity check user input and report invalid input apart from a failed
 * request. ChooseAffinity lets the user pick among several candidates, labelling each through
 * TypeText. Hub failure texts are shown here, as they occur, so callers get only the outcome.
 */
#include "qcltask/types.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "qclcore/affinity.h"
#include "qclcore/hub_failure.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qcltask/hub.h"
#include "qfn/utf8.h"

namespace qcl::task {
namespace {

constexpr const char* kUsageCatalogue = "qcltakeactionUsg.xml";
constexpr const char* kAllSystems = "All Managed Systems";
constexpr size_t kTypeTextLimit = 127;

void Show(const char* id, const std::vector<std::string>& parameters, const char* catalogue,
          int newline) {
  std::vector<std::string> copies = parameters;
  std::vector<char*> pointers;
  for (auto& text : copies) pointers.push_back(text.data());
  displayMsg(id, pointers.empty() ? nullptr : pointers.data(), catalogue, 1,
             static_cast<int>(pointers.size()), newline);
  std::fflush(stdout);
}

}  // namespace

std::string UpperType(const std::string& type) {
  std::string upper = type;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Expects an empty list: a type that is not two characters long skips the request and is judged
// invalid only because nothing was added.
TypeCheck TypeAffinities(const QCL_Connection& connection, const std::string& type,
                         std::vector<std::string>* affinities) {
  if (type.size() == 2) {
    // The hub's product code is the type with a Q in front, so "ab" is looked up as "QAB".
    const std::string product = "Q" + UpperType(type);
    std::string failure;
    const int status = getTextfrmPcode(&connection, product.c_str(), nullptr, affinities, &failure);
    // Status 1 falls through to the empty-list test, so it counts as an invalid type and not as a
    // failure.
    if (status != 0 && status != 1) {
      if (!failure.empty()) qcl::ShowHubFailure(failure);
      return TypeCheck::kFailed;
    }
  }
  if (affinities->empty()) return TypeCheck::kInvalid;
  // unique removes only neighbouring duplicates, so the list has to be sorted first.
  std::sort(affinities->begin(), affinities->end());
  affinities->erase(std::unique(affinities->begin(), affinities->end()), affinities->end());
  return TypeCheck::kValid;
}

// Takes the first affinity found for the detail. It is stored before the type is compared, so
// *affinity is set for kNotOfType too.
TypeCheck DetailAffinity(const QCL_Connection& connection, const std::string& detail,
                         const std::string& type, std::string* affinity) {
  std::vector<std::string> affinities;
  std::vector<std::string> products;
  std::string failure;
  const int status = getAfffrmText(&connection, detail.c_str(), &affinities, &products, &failure);
  if (status != 0 && status != 1) {
    if (!failure.empty()) qcl::ShowHubFailure(failure);
    return TypeCheck::kFailed;
  }
  if (status == 1 || affinities.empty()) return TypeCheck::kInvalid;
  *affinity = affinities.front();
  // Skipping the first character undoes the Q prefix: product "QAB" matches type "ab" in either
  // case. The empty test must come first, since the skip needs at least one character.
  if (products.empty() || products.front().empty() ||
      strcasecmp(products.front().c_str() + 1, type.c_str()) != 0)
    return TypeCheck::kNotOfType;
  return TypeCheck::kValid;
}

// Always returns something to show: a failed request, status 1 and an empty answer all give the
// all-systems text.
std::string TypeText(const QCL_Connection& connection, const std::string& affinity) {
  std::vector<std::string> texts;
  const std::string cut = affinity.substr(0, kAffinityCut);
  std::string failure;
  if (getPcodefrmAff(&connection, cut.c_str(), &texts, nullptr, &failure) != 0 || texts.empty()) {
    // Shown beside the choice, which still offers the affinity.
    if (!failure.empty()) qcl::ShowHubFailure(failure);
    return kAllSystems;
  }
  return std::string(qfn::Utf8Prefix(texts.front(), kTypeTextLimit));
}

// Returns false only when no number can be read from the console; a bad number brings another
// prompt, without a limit on attempts. Entries are numbered from 1 but *chosen counts from 0, so
// entering 2 stores 1.
bool ChooseAffinity(const QCL_Connection& connection, const std::vector<std::string>& candidates,
                    const ChoicePrompts& prompts, size_t* chosen) {
  Show(prompts.heading, prompts.headingParameters, prompts.catalogue, 1);
  for (size_t i = 0; i < candidates.size(); ++i)
    Show(prompts.entry, {std::to_string(i + 1) + ". " + TypeText(connection, candidates[i])},
         prompts.catalogue, 1);
  Show(prompts.ask, {}, prompts.catalogue, 1);
  const std::string range = "1 and " + std::to_string(candidates.size());
  for (;;) {
    long number = 0;
    bool valid = false;
    if (!ReadConsoleNumber(&number, &valid)) return false;
    // The lower bound is tested before the cast, as a negative number would turn into a huge
    // size_t.
    if (valid && number >= 1 && static_cast<size_t>(number) <= candidates.size()) {
      *chosen = static_cast<size_t>(number - 1);
      return true;
    }
    Show("008U", {range}, kUsageCatalogue, 0);
  }
}

}  // namespace qcl::task
