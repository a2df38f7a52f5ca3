/*
 * Applies override thresholds to a request's predicate row by row, and merges a tree that was read
 * again into the one in use. A walk goes down through ConfigurePredicate and ProcessThresholds:
 * keys test the row, and thresholds under a matching key write their converted value into the
 * predicate. A merge goes down through ComparePredicates and UpdatePredicate, which call each
 * other level by level and change the listed tree as they compare. Walks may run side by side,
 * since all they write in a tree is the atomically published converted value; a merge frees values
 * and grows child lists, so it needs the tree to itself.
 */
#include "config_thresh.h"

#include <cstring>
#include <new>

#include "configurable_predicate.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qgn/framework.h"
#include "qgn/predicate.h"
#include "qgn/request.h"

namespace {

constexpr uint32_t kNoStorage = 0x21020002;

const char* OrNull(const char* text) { return text != nullptr ? text : "NULL"; }

}  // namespace

// True means the value has to be masked in trace. The name is tested first; the column's own
// description can mark it secret only when a request is at hand, so callers that pass nullptr
// decide by name alone.
bool IsSecretThresholdColumn(vexo* request, const char* column) {
  if (column == nullptr) return false;
  if (qfn::IsSecretName(column)) return true;
  ColumnInfo info{};
  return request != nullptr && request->GetColumnInfoByName(&info, column) == 0 && info.secret;
}

// ---- the node -----------------------------------------------------------------------------

ConfigThresh::ConfigThresh(ConfigThresh* parent, const char* column, const char* value)
    : parent_(parent) {
  // column_ starts as all zeros and at most 11 characters are copied, so it stays terminated; a
  // 14-character name loses its last three. Upper case is applied once, here, which lets the
  // comparisons below use plain strcmp.
  if (column != nullptr) strncpy(column_, column, kConfigColumnSize - 1);
  Novem_ConvertToUpper(column_);
  SetValue(value);
}

int ConfigThresh::RefuseOtherKind(const ConfigThresh* other) const {
  RAS1_DECLARE("QGNLIMITS");
  if (other == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input object pointer is NULL");
    return 2;
  }
  if (other->ConfigType() != ConfigType()) {
    RAS1_TRACE(RAS1_DETAIL, "Config types don't match, old=<%d>, new=<%d>", ConfigType(),
               other->ConfigType());
    return 0;
  }
  return -1;
}

uint32_t ConfigThresh::SetValue(const char* text) {
  // The old value is released before text is read, so text must not point into this node's own
  // value. Null text leaves the node without a value, which the walk and the comparisons treat as
  // an empty one.
  value_.reset();
  if (text == nullptr) return 0;
  size_t length = strlen(text);
  value_.reset(new (std::nothrow) char[length + 1]);
  if (value_ == nullptr) return kNoStorage;
  memcpy(value_.get(), text, length + 1);
  return 0;
}

int UpdateExistingConfig(ConfigThreshKey* listed, ConfigThreshKey* incoming) {
  RAS1_DECLARE("QGNLIMITS");
  if (listed == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input existing config object pointer is NULL");
    return 2;
  }
  if (incoming == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input new config object pointer is NULL");
    return 2;
  }
  return listed->ComparePredicates(incoming) == 2 ? 1 : 0;
}

// ---- keys ---------------------------------------------------------------------------------

ConfigThreshKey::ConfigThreshKey(ConfigThresh* parent, const char* column, const char* value)
    : ConfigThresh(parent, column, value) {
  RAS1_DECLARE("QGNLIMITS");
  std::string shown = IsSecretThresholdColumn(nullptr, column_) ? qfn::MaskSecret(OrNull(Value()))
                                                                : std::string(OrNull(Value()));
  RAS1_TRACE(RAS1_DETAIL, "Created ConfigThreshKey object @%p, col=<%s>, value=<%s>, parent@%p",
             static_cast<void*>(this), column_, shown.c_str(), static_cast<void*>(parent));
}

ConfigThreshKey::~ConfigThreshKey() = default;

// The cast relies on each parent being a key.
ConfigThreshKey* ConfigThreshKey::Root() {
  ConfigThreshKey* key = this;
  while (key->Parent() != nullptr) key = static_cast<ConfigThreshKey*>(key->Parent());
  return key;
}

// Takes child, which must not be null, and counts it with its whole subtree against the root's
// limit before anything changes. With 4090 nodes in the tree, a key with five nodes below it adds
// 6 and just fits at 4096; with six below it is refused, and the subtree is freed when child goes
// out of scope.
int ConfigThreshKey::AppendNewConfig(std::unique_ptr<ConfigThresh> child) {
  RAS1_DECLARE("QGNLIMITS");
  size_t adding = 1;
  if (child->ConfigType() == kKey)
    adding += static_cast<ConfigThreshKey*>(child.get())->NodeCount();
  ConfigThreshKey* root = Root();
  if (root->treeNodes_ + adding > kMaxNodesPerSituation) {
    RAS1_TRACE(RAS1_ERROR, "Situation <%s> holds %zu override nodes already; element dropped.",
               root->Value() != nullptr ? root->Value() : "", root->treeNodes_);
    return 4;
  }
  try {
    // push_back can throw, so the count is raised only after it and still agrees with the list on
    // failure.
    children_.push_back(std::move(child));
    root->treeNodes_ += adding;
  } catch (const std::bad_alloc&) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate LinkedList!");
    return 1;
  }
  return 0;
}

size_t ConfigThreshKey::NodeCount() const {
  size_t count = children_.size();
  for (const auto& child : children_) {
    if (child->ConfigType() == kKey)
      count += static_cast<ConfigThreshKey*>(child.get())->NodeCount();
  }
  return count;
}

// A key with no column (a situation root, a default element) applies to every row; any
// other only to rows whose column equals its value.
int ConfigThreshKey::ConfigurePredicate(vexo* request, char* row, Novem_Predicate* predicate,
                                        ConfigurableOriginals* originals) {
  // Answer 0 means the row is not for this key and lets the parent's walk go on to the next
  // sibling.
  if (column_[0] != '\0' &&
      request->ColumnIsException(row, column_, IntfEQ, Value() != nullptr ? Value() : "") == 0) {
    return 0;
  }
  return ProcessThresholds(request, row, predicate, originals);
}

// The first child that answers ends the walk of its siblings.
int ConfigThreshKey::ProcessThresholds(vexo* request, char* row, Novem_Predicate* predicate,
                                       ConfigurableOriginals* originals) {
  // Thresholds that answer 0 let the walk continue, so several under one key can all take effect.
  // A matching key never answers 0, even without children: with keys for values 1 and 2 followed
  // by a default, a row holding 2 passes the first, uses the second and does not reach the
  // default. A default placed before them would hide both. Answers other than 0 and 2, such as
  // kNoStorage, become 1.
  for (const auto& child : children_) {
    int answer = child->ConfigurePredicate(request, row, predicate, originals);
    if (answer != 0) return answer == 2 ? 2 : 1;
  }
  return 1;
}

std::unique_ptr<ConfigThresh> ConfigThreshKey::Copy(ConfigThresh* parent) const {
  RAS1_DECLARE("QGNLIMITS");
  // Made apart and hung under parent once whole, so that its nodes count once against
  // the tree it joins (AppendNewConfig counts them).
  auto copy = std::unique_ptr<ConfigThreshKey>(new (std::nothrow)
                                                   ConfigThreshKey(nullptr, column_, Value()));
  if (copy == nullptr) return nullptr;
  for (const auto& child : children_) {
    std::unique_ptr<ConfigThresh> childCopy = child->Copy(copy.get());
    if (childCopy == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to allocate ConfigThresh object!");
      continue;
    }
    RAS1_TRACE(RAS1_DETAIL, "Adding new config objs @%p to existing ConfigThreshKey object @%p",
               static_cast<void*>(childCopy.get()), static_cast<void*>(copy.get()));
    copy->AppendNewConfig(std::move(childCopy));
  }
  // Up to here Root() on the copy stops at the copy itself, so its appends are counted there. A
  // key copied with two thresholds has a count of 2, and appending it to its new parent then adds
  // 3 to that tree's root.
  copy->parent_ = parent;
  return copy;
}

int ConfigThreshKey::ComparePredicates(ConfigThresh* other) {
  RAS1_DECLARE("QGNLIMITS");
  // Only -1 lets the comparison go on; the casts to ConfigThreshKey further down depend on it.
  if (int refused = RefuseOtherKind(other); refused >= 0) return refused;
  const char* mine = Value() != nullptr ? Value() : "";
  const char* theirs = other->Value() != nullptr ? other->Value() : "";
  if (strcmp(column_, other->Column()) != 0 || strcmp(mine, theirs) != 0) {
    // One secret column is enough to mask both values.
    bool secret = IsSecretThresholdColumn(nullptr, column_) ||
                  IsSecretThresholdColumn(nullptr, other->Column());
    RAS1_TRACE(RAS1_DETAIL, "Column & values don't match.");
    RAS1_TRACE(RAS1_DETAIL, "old col=<%s> old value=<%s>, new col=<%s>, new value=<%s>", column_,
               secret ? qfn::MaskSecret(mine).c_str() : mine, other->Column(),
               secret ? qfn::MaskSecret(theirs).c_str() : theirs);
    return 0;
  }
  auto* otherKey = static_cast<ConfigThreshKey*>(other);
  if (!children_.empty() && !otherKey->children_.empty()) return UpdatePredicate(other);
  RAS1_TRACE(RAS1_DETAIL, "Both objects do not valid subnode lists");
  return 1;
}

// Each child of the other key updates the first of ours it matches, or is appended as a
// copy: values change, new nodes are added, nothing is removed.
int ConfigThreshKey::UpdatePredicate(ConfigThresh* other) {
  RAS1_DECLARE("QGNLIMITS");
  int result = 0;
  for (const auto& theirs : static_cast<ConfigThreshKey*>(other)->children_) {
    int answer = 0;
    // The first node that answers takes the update, so a later duplicate of ours keeps its value.
    // Copies appended in earlier rounds are searched too: two incoming thresholds for the same new
    // column, 1 and then 2, append one node and update it to 2.
    for (const auto& mine : children_) {
      answer = mine->ComparePredicates(theirs.get());
      if (answer != 0) break;
    }
    if (answer == 2) return 2;
    if (answer == 0) {
      RAS1_TRACE(RAS1_DETAIL, "New config object not found on existing config object.");
      std::unique_ptr<ConfigThresh> copy = theirs->Copy(this);
      if (copy == nullptr) {
        RAS1_TRACE(RAS1_ERROR, "Unable to allocate copy of ConfigThresh object!");
        return 2;
      }
      RAS1_TRACE(RAS1_DETAIL, "Adding new copied config object to linked list.");
      // Appending waits until the search over children_ has ended, since push_back may move the
      // vector's storage under a running loop.
      int appended = AppendNewConfig(std::move(copy));
      // Lack of storage ends the merge, but a full tree (4) only drops this copy: later children
      // may still update nodes that exist, which needs no room.
      if (appended == 1) return 2;
      result = appended == 0 ? 3 : 0;
    } else {
      result = answer == 3 ? 3 : 0;
    }
  }
  return result;
}

// ---- thresholds ---------------------------------------------------------------------------

ConvertedValue::~ConvertedValue() { delete[] static_cast<char*>(block); }

ConfigThreshPredicate::ConfigThreshPredicate(ConfigThresh* parent, const char* column,
                                             const char* value)
    : ConfigThresh(parent, column, value) {
  RAS1_DECLARE("QGNLIMITS");
  RAS1_TRACE(RAS1_DETAIL, "Created ConfigThreshPredicate object @%p, col=<%s>, parent@%p",
             static_cast<void*>(this), column_, static_cast<void*>(parent));
}

ConfigThreshPredicate::~ConfigThreshPredicate() { dropConverted(); }

void ConfigThreshPredicate::dropConverted() {
  // A walk that had loaded this pointer earlier would be left with freed memory, hence the
  // exclusive hold. Null, for a threshold not converted yet, is fine for delete.
  delete converted_.exchange(nullptr, std::memory_order_acq_rel);
}

// A node copied into a listed tree comes from a document just read, so it has no
// converted value yet; the first walk makes one.
std::unique_ptr<ConfigThresh> ConfigThreshPredicate::Copy(ConfigThresh* parent) const {
  return std::unique_ptr<ConfigThresh>(new (std::nothrow)
                                           ConfigThreshPredicate(parent, column_, Value()));
}

int ConfigThreshPredicate::ConfigurePredicate(vexo* request, char* /*row*/,
                                              Novem_Predicate* predicate,
                                              ConfigurableOriginals* originals) {
  RAS1_DECLARE("QGNLIMITS");
  const ConvertedValue* converted = Converted();
  if (converted == nullptr) {
    const char* text = Value() != nullptr ? Value() : "";
    auto made = std::unique_ptr<ConvertedValue>(new (std::nothrow) ConvertedValue);
    if (made == nullptr) return static_cast<int>(kNoStorage);
    // Conversion needs the predicate, so it waits for the first walk instead of being done at
    // parse time. A failure is not remembered: the next walk that gets here tries again.
    int status = predicate->ConvertTextThres(request, column_, text, static_cast<int>(strlen(text)),
                                             &made->block, &made->length);
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Unable to convert [%s]:%s to native format.", column_,
                 IsSecretThresholdColumn(request, column_) ? qfn::MaskSecret(text).c_str() : text);
      return status;
    }
    // Walks on other sampling threads may convert at the same moment: the first
    // published value wins, and a loser's copy goes with its unique_ptr.
    ConvertedValue* expected = nullptr;
    if (converted_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
      converted = made.release();
    } else {
      // A failed exchange has loaded the winner's pointer into expected.
      converted = expected;
    }
  }
  // The predicate's value has to be kept before ModifyPredicate overwrites it; the other way
  // round, the override would be kept as the original and written back by Restore.
  if (originals != nullptr) originals->KeepOriginal(request, predicate, column_);
  return predicate->ModifyPredicate(request, column_, converted->block, converted->length);
}

// Thresholds match by column alone, and a match is written at once, so comparing changes this
// node.
int ConfigThreshPredicate::ComparePredicates(ConfigThresh* other) {
  RAS1_DECLARE("QGNLIMITS");
  if (int refused = RefuseOtherKind(other); refused >= 0) return refused;
  if (strcmp(column_, other->Column()) != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Existing col <%s> doesn't match new col <%s>", column_,
               other->Column());
    return 0;
  }
  return UpdatePredicate(other);
}

int ConfigThreshPredicate::UpdatePredicate(ConfigThresh* other) {
  RAS1_DECLARE("QGNLIMITS");
  const char* next = other->Value() != nullptr ? other->Value() : "";
  const char* previous = Value() != nullptr ? Value() : "";
  bool secret = IsSecretThresholdColumn(nullptr, column_);
  // Traced before SetValue, because previous points into the storage that SetValue releases.
  RAS1_TRACE(RAS1_DETAIL, "Updating threshold to <%s>, prev value <%s> for column <%s>",
             secret ? qfn::MaskSecret(next).c_str() : next,
             secret ? qfn::MaskSecret(previous).c_str() : previous, column_);
  SetValue(other->Value());
  // The converted form was made from the old text; left in place, walks would go on applying the
  // old threshold.
  dropConverted();
  return 3;
}
