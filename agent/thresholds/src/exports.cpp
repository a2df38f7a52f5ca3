// The two entries the framework binds by name.
#include <mutex>
#include <new>

#include "configurable_predicate.h"
#include "override_reader.h"
#include "qfn/ras1.h"
#include "qgn/request.h"
#include "qgnlimits/thresholds.h"
#include "situation_list.h"

namespace {
constexpr uint32_t kNoStorage = 0x21020002;
}  // namespace

extern "C" uint32_t QGN_InitializePredicateParser() {
  SituationList* situations = QGN_InitializeConfigThresh();
  if (situations == nullptr) return kNoStorage;
  auto state = std::make_unique<ReaderState>();
  OwnedParser parser = CreateOverrideParser(state.get());
  if (parser == nullptr) return kNoStorage;
  const uint32_t status = parserData(parser.get());
  // The situations the file closed before a break stay, as a file read at start-up has
  // always kept them; the framework runs without overrides after a failed read anyway.
  std::unique_lock<std::shared_mutex> hold(situations->Lock());
  ApplyClosedSituations(state.get(), situations);
  return status;
}

extern "C" Novem_Predicate* QGN_GetPredicate(vexo* request, Novem_Predicate* predicate) {
  RAS1_DECLARE("QGNLIMITS");
  SituationList* situations = ExistingSituationList();
  if (situations == nullptr || predicate == nullptr || request == nullptr) return predicate;
  std::shared_lock<std::shared_mutex> hold(situations->Lock());
  ConfigThreshKey* config = situations->Find(request->SituationName());
  if (config == nullptr) return predicate;
  if (predicate->Kind() == 2) {
    if (auto* wrapper = dynamic_cast<Novem_ConfigurablePredicate*>(predicate)) {
      RAS1_TRACE(RAS1_DETAIL,
                 "Updating existing local thresholds object with new situation override.");
      wrapper->SetConfig(config);
      return predicate;
    }
  }
  auto* wrapper = new (std::nothrow) Novem_ConfigurablePredicate(predicate, config);
  if (wrapper == nullptr) {
    RAS1_TRACE(RAS1_ERROR,
               "Unable to allocate memory for Novem_ConfigurablePredicate, using situation "
               "predicates");
    return predicate;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using local thresholds to override situation thresholds.");
  return wrapper;
}
