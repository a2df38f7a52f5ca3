#include "qcltask/lookup.h"

#include "qcltask/statements.h"

namespace qcl::task {

Lookup FindAction(Hub& hub, const Options& options, const std::vector<std::string>& typeAffinities,
                  const std::string& detailAffinity) {
  Lookup lookup;
  const auto statement = LookupStatement(options, typeAffinities, detailAffinity);
  if (!statement) {
    lookup.found = Found::kUnusable;
    return lookup;
  }
  const Answer answer = hub.Query(*statement, 2);
  switch (answer.reply) {
    case Reply::kFailed:
      lookup.found = Found::kFailed;
      return lookup;
    case Reply::kException:
      lookup.found = Found::kException;
      return lookup;
    case Reply::kTooLong:
      lookup.found = Found::kUnusable;
      return lookup;
    case Reply::kEmpty:
      lookup.found = Found::kNone;
      return lookup;
    case Reply::kRows:
      break;
  }
  if (!answer.parsed || answer.rows.empty()) {
    lookup.found = Found::kNone;
  } else if (options.hasDetail) {
    lookup.found = Found::kOne;
    lookup.affinity = detailAffinity;
  } else if (answer.rows.size() > 1 && !options.hasType) {
    lookup.found = Found::kSeveral;
  } else if (answer.rows.size() > 1) {
    lookup.found = Found::kCandidates;
    for (const auto& row : answer.rows) lookup.candidates.push_back(row[1]);
  } else {
    lookup.found = Found::kOne;
    lookup.affinity = answer.rows.front()[1].substr(0, kAffinityCut);
  }
  return lookup;
}

}  // namespace qcl::task

#include "qcltask/run_end.h"
#include "qcltask/types.h"
#include "qfn/ras1.h"

namespace qcl::task {

int FindTarget(const QCL_Connection& connection, Hub& hub, const Options& options,
               const TargetCodes& codes, std::string* affinity, int* code,
               const std::function<int()>& afterLookup) {
  auto fail = [code](int failure, int result) {
    *code = failure;
    return result;
  };
  std::vector<std::string> typeAffinities;
  if (options.hasType) {
    switch (TypeAffinities(connection, options.type, &typeAffinities)) {
      case TypeCheck::kFailed:
        return fail(kCommunicationFailure, 4);
      case TypeCheck::kValid:
        break;
      default:
        return fail(codes.invalidType, 9);
    }
  }
  std::string detailAffinity;
  if (options.hasDetail) {
    switch (DetailAffinity(connection, options.detail, options.type, &detailAffinity)) {
      case TypeCheck::kFailed:
        return fail(kCommunicationFailure, 4);
      case TypeCheck::kInvalid:
        return fail(codes.invalidDetail, 9);
      case TypeCheck::kNotOfType:
        return fail(codes.notOfType, 9);
      case TypeCheck::kValid:
        break;
    }
  }
  const Lookup lookup = FindAction(hub, options, typeAffinities, detailAffinity);
  switch (lookup.found) {
    case Found::kFailed:
      return fail(kCommunicationFailure, 4);
    case Found::kException:
      return fail(codes.exception, 7);
    case Found::kUnusable:
      return fail(kUnusable, 6);
    case Found::kNone:
      return fail(options.hasDetail ? codes.noRowsForDetail
                  : options.hasType ? codes.noRowsForType
                                    : codes.noRows,
                  9);
    case Found::kSeveral:
      return fail(codes.several, 10);
    case Found::kOne:
    case Found::kCandidates:
      break;
  }
  if (afterLookup)
    if (const int result = afterLookup()) return result;
  if (lookup.found == Found::kOne) {
    *affinity = lookup.affinity;
    return 0;
  }
  const ChoicePrompts prompts = {codes.catalogue,
                                 codes.heading,
                                 {options.name, UpperType(options.type)},
                                 codes.entry,
                                 codes.ask};
  size_t chosen = 0;
  if (!ChooseAffinity(connection, lookup.candidates, prompts, &chosen)) {
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "The input ended at the choice of the definition: nothing was changed");
    return fail(kNoMessage, 1);
  }
  *affinity = lookup.candidates[chosen];
  return 0;
}

}  // namespace qcl::task
