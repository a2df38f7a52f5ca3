// The type of an action as the commands take it: a type code's affinities, a detail
// text's affinity, an affinity's type text and the numbered choice among affinities.
#pragma once

#include <string>
#include <vector>

#include "qclcore/connection.h"

namespace qcl::task {

enum class TypeCheck { kValid, kInvalid, kNotOfType, kFailed };

// The type code in upper case, as headings show it.
std::string UpperType(const std::string& type);

// The affinities of a two-character type code's product ("Q" and the code), sorted,
// without duplicates. kInvalid when there are none or the code is not two characters.
TypeCheck TypeAffinities(const QCL_Connection& connection, const std::string& type,
                         std::vector<std::string>* affinities);

// The first affinity of the detail text name; kNotOfType when its first product is not
// the type code's ("Q" and the code, any case) or the hub names none.
TypeCheck DetailAffinity(const QCL_Connection& connection, const std::string& detail,
                         const std::string& type, std::string* affinity);

// The product text of the affinity's first 32 characters, "All Managed Systems" when the
// hub names none; at most 127 bytes, whole characters.
std::string TypeText(const QCL_Connection& connection, const std::string& affinity);

// The prompts of one command's numbered choice, from its catalogue.
struct ChoicePrompts {
  const char* catalogue;
  const char* heading;
  std::vector<std::string> headingParameters;
  const char* entry;
  const char* ask;
};

// Shows the candidates numbered from 1 with their type texts and reads a number until it
// is one of them; the index in *chosen. False at the end of input.
bool ChooseAffinity(const QCL_Connection& connection, const std::vector<std::string>& candidates,
                    const ChoicePrompts& prompts, size_t* chosen);

}  // namespace qcl::task
