/*
 * Wraps a situation's predicate so that overrides chosen by a row apply to that row only.
 * CheckForException writes the kept values back, lets the override tree modify the wrapped
 * predicate, and then has that predicate test the row. During the walk, thresholds call
 * KeepOriginal before they write, which supplies what the next Restore needs. The remaining
 * methods hand their call on to the wrapped predicate.
 */
#include "configurable_predicate.h"

#include <cstring>
#include <mutex>

#include "config_thresh.h"
#include "qfn/ras1.h"
#include "situation_list.h"

// ---- the situation's own values ----------------------------------------------------------

void ConfigurableOriginals::KeepOriginal(vexo* /*request*/, Novem_Predicate* predicate,
                                         const char* column) {
  // Set before the search, because a column kept on an earlier row is changed again by this walk
  // and must be restored again.
  changed_ = true;
  for (const Original& kept : originals_) {
    // The first value kept is the original: with 80 in the predicate and overrides of 90 and 95
    // for one column in the same walk, keeping it again would record 90.
    if (kept.column == column) return;
  }
  Original original;
  original.column = column;
  // An array predicate takes its thresholds as text, and hands them out converted: its
  // entries give the text itself. Other predicates take back what they hand out.
  if (auto* array = dynamic_cast<Novem_PredicateArray*>(predicate)) {
    for (int i = 0; i < array->Count(); ++i) {
      const Novem_PredicateEntry& entry = array->Entry(i);
      if (strcmp(entry.column, column) != 0) continue;
      // strnlen stays inside the entry's array even when the text fills it without a terminating
      // zero.
      size_t length = strnlen(entry.value, sizeof(entry.value));
      original.value.assign(entry.value, entry.value + length);
      original.value.push_back('\0');
      original.known = true;
      break;
    }
  } else {
    FLT1_FILTERINFO* info = nullptr;
    if (predicate->GetFilterInfoForColumn(column, &info) == 0 && info != nullptr) {
      const auto* bytes = static_cast<const char*>(info->value);
      if (bytes != nullptr) original.value.assign(bytes, bytes + info->valueLen);
      original.known = true;
    }
    predicate->ResetFilterIndex();
  }
  // A column with no value found is listed too, with known false, so the lookup is not repeated
  // and Restore passes over it.
  originals_.push_back(std::move(original));
}

void ConfigurableOriginals::Restore(vexo* request, Novem_Predicate* predicate) {
  if (!changed_) return;
  for (const Original& kept : originals_) {
    if (!kept.known) continue;
    // For an array predicate the text 90 is held as three bytes and passed with length 2.
    short length = static_cast<short>(kept.value.size());
    // The text form carries its terminating zero, which is not part of the value.
    if (dynamic_cast<Novem_PredicateArray*>(predicate) != nullptr && length > 0) --length;
    predicate->ModifyPredicate(request, kept.column.c_str(), kept.value.data(), length);
  }
  changed_ = false;
}

// ---- the wrapper -------------------------------------------------------------------------

Novem_ConfigurablePredicate::Novem_ConfigurablePredicate(Novem_Predicate* predicate,
                                                         ConfigThreshKey* config)
    : predicate_(predicate), config_(config) {}

Novem_ConfigurablePredicate::~Novem_ConfigurablePredicate() = default;

int Novem_ConfigurablePredicate::CheckForException(vexo* request, char* row) {
  if (SituationList* situations = ExistingSituationList()) {
    // Merges change the tree only while no walk holds the lock shared.
    std::shared_lock<std::shared_mutex> hold(situations->Lock());
    // Restoring comes before the walk: if one row's key raised 80 to 90 and the next row matches
    // no key, that row must meet 80 again. The shared hold does not keep other walks out, so
    // originals_ relies on calls on one wrapper not overlapping.
    originals_.Restore(request, predicate_.get());
    if (ConfigThreshKey* config = Config()) {
      config->ConfigurePredicate(request, row, predicate_.get(), &originals_);
    }
  }
  return predicate_->CheckForException(request, row);
}

// Answers from the wrapped predicate as it stands, which after a row can still hold that row's
// overrides.
int Novem_ConfigurablePredicate::GetFilterInfo(FLT1_FILTERINFO** info) {
  return predicate_->GetFilterInfo(info);
}

int Novem_ConfigurablePredicate::GetFilterInfoForColumn(const char* column,
                                                        FLT1_FILTERINFO** info) {
  return predicate_->GetFilterInfoForColumn(column, info);
}

void Novem_ConfigurablePredicate::GetFilterPlan(void** plan, unsigned short* planLength,
                                                unsigned short* literalLength) {
  predicate_->GetFilterPlan(plan, planLength, literalLength);
}

void Novem_ConfigurablePredicate::DeleteFilterPlan() { predicate_->DeleteFilterPlan(); }

void Novem_ConfigurablePredicate::ResetFilterIndex() { predicate_->ResetFilterIndex(); }

void Novem_ConfigurablePredicate::PrintSelf() {
  RAS1_DECLARE("QGNLIMITS");
  RAS1_Printf(&RAS1__EPB_, __LINE__, "User Defined Local Predicates:");
  predicate_->PrintSelf();
}

int Novem_ConfigurablePredicate::BeginSample(int flag) { return predicate_->BeginSample(flag); }

int Novem_ConfigurablePredicate::EndSample(vexo* request) { return predicate_->EndSample(request); }

int Novem_ConfigurablePredicate::PrefilterStatus() { return predicate_->PrefilterStatus(); }

void Novem_ConfigurablePredicate::HideValuesUntilBound() { predicate_->HideValuesUntilBound(); }
