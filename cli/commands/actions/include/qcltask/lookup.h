// Finding the definition that the edit and delete commands work on: the rows of its name,
// narrowed by the detail text's affinity or the type's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qcltask/hub.h"
#include "qcltask/options.h"

namespace qcl::task {

enum class Found {
  kOne,         // affinity: the detail text's, or the one row's first 32 characters
  kCandidates,  // several rows of the type: their affinities, in the answer's order
  kNone,        // no row, or an answer whose rows cannot be read
  kSeveral,     // several rows and no type to choose among them
  kException,
  kFailed,
  kUnusable,  // a value or the statement cannot be sent
};

struct Lookup {
  Found found = Found::kNone;
  std::string affinity;
  std::vector<std::string> candidates;
};

// The rows of the name (the Lookup statement) and what they leave to choose.
Lookup FindAction(Hub& hub, const Options& options, const std::vector<std::string>& typeAffinities,
                  const std::string& detailAffinity);

}  // namespace qcl::task

namespace qcl::task {

// The codes and prompts of one command for finding its definition.
struct TargetCodes {
  const char* catalogue;
  int invalidType, invalidDetail, notOfType;
  int noRows, noRowsForType, noRowsForDetail, several, exception;
  const char* heading;  // the choice's prompts; the heading takes the name and type
  const char* entry;
  const char* ask;
};

// The type check (with a type), the detail text check (with one), the look-up and, among
// several rows of the type, the user's choice: 0 with *affinity the one the statement
// selects by, or the result with *code set (kNoMessage and 1 when the input ended at the
// choice). afterLookup, when given, runs once the look-up found the definition, before
// any choice; its non-zero result (with the code it set) ends the step.
int FindTarget(const QCL_Connection& connection, Hub& hub, const Options& options,
               const TargetCodes& codes, std::string* affinity, int* code,
               const std::function<int()>& afterLookup = {});

}  // namespace qcl::task
