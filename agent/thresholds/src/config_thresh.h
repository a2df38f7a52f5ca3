// The override tree of one situation: keys (a column and the value it must equal on a
// row; a situation root and a default element have no column) hold thresholds and
// further keys in document order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Novem_Predicate;
class vexo;

// The column texts of override nodes: 11 characters and the terminating zero.
inline constexpr size_t kConfigColumnSize = 12;
// How many nodes one situation's tree may hold, below its root.
inline constexpr size_t kMaxNodesPerSituation = 4096;

class ConfigurableOriginals;

class ConfigThresh {
 public:
  enum Type : int { kKey = 1, kPredicate = 2 };

  virtual ~ConfigThresh() = default;
  ConfigThresh(const ConfigThresh&) = delete;
  ConfigThresh& operator=(const ConfigThresh&) = delete;

  virtual Type ConfigType() const = 0;
  // Applies the node to one row; see the walk in config_thresh.cpp for the answers.
  virtual int ConfigurePredicate(vexo* request, char* row, Novem_Predicate* predicate,
                                 ConfigurableOriginals* originals) = 0;
  // 0 no match, 1 matching key without both child lists, 2 failure, 3 merged or updated.
  virtual int ComparePredicates(ConfigThresh* other) = 0;
  virtual int UpdatePredicate(ConfigThresh* other) = 0;
  virtual std::unique_ptr<ConfigThresh> Copy(ConfigThresh* parent) const = 0;

  // 0, or 0x21020002 when no storage is left (the node then has no value).
  uint32_t SetValue(const char* text);
  const char* Value() const { return value_.get(); }
  const char* Column() const { return column_; }
  ConfigThresh* Parent() const { return parent_; }

 protected:
  ConfigThresh(ConfigThresh* parent, const char* column, const char* value);
  // The answer of ComparePredicates to no node (2) or a node of the other kind (0); -1
  // when other is of this kind.
  int RefuseOtherKind(const ConfigThresh* other) const;

  ConfigThresh* parent_;
  std::unique_ptr<char[]> value_;
  char column_[kConfigColumnSize] = {};
};

class ConfigThreshKey : public ConfigThresh {
 public:
  ConfigThreshKey(ConfigThresh* parent, const char* column, const char* value);
  ~ConfigThreshKey() override;

  Type ConfigType() const override { return kKey; }
  int ConfigurePredicate(vexo* request, char* row, Novem_Predicate* predicate,
                         ConfigurableOriginals* originals) override;
  int ProcessThresholds(vexo* request, char* row, Novem_Predicate* predicate,
                        ConfigurableOriginals* originals);
  int ComparePredicates(ConfigThresh* other) override;
  int UpdatePredicate(ConfigThresh* other) override;
  std::unique_ptr<ConfigThresh> Copy(ConfigThresh* parent) const override;

  // 0 when appended, 1 when no storage is left, 4 when the situation's tree is full (the
  // child is then dropped).
  int AppendNewConfig(std::unique_ptr<ConfigThresh> child);
  const std::vector<std::unique_ptr<ConfigThresh>>& Children() const { return children_; }
  // Every node below this key.
  size_t NodeCount() const;
  // The nodes of the whole tree, kept by its root.
  size_t TreeNodes() { return Root()->treeNodes_; }

 private:
  ConfigThreshKey* Root();

  std::vector<std::unique_ptr<ConfigThresh>> children_;
  size_t treeNodes_ = 0;  // on a root: the nodes below it
};

// A threshold's value in the form the request's predicate takes it: made once, from the
// text, by the first walk that needs it; published through an atomic pointer so that
// walks on several sampling threads share it.
struct ConvertedValue {
  ~ConvertedValue();
  void* block = nullptr;  // as ConvertTextThres returned it
  short length = 0;
};

class ConfigThreshPredicate : public ConfigThresh {
 public:
  ConfigThreshPredicate(ConfigThresh* parent, const char* column, const char* value);
  ~ConfigThreshPredicate() override;

  Type ConfigType() const override { return kPredicate; }
  int ConfigurePredicate(vexo* request, char* row, Novem_Predicate* predicate,
                         ConfigurableOriginals* originals) override;
  int ComparePredicates(ConfigThresh* other) override;
  int UpdatePredicate(ConfigThresh* other) override;
  std::unique_ptr<ConfigThresh> Copy(ConfigThresh* parent) const override;

  const ConvertedValue* Converted() const { return converted_.load(std::memory_order_acquire); }

 private:
  // Retires the converted value; only under the exclusive hold of the plug-in lock.
  void dropConverted();

  std::atomic<ConvertedValue*> converted_{nullptr};
};

// Merges a situation read again into its listed tree: 1 merged, 0 not, 2 no input.
int UpdateExistingConfig(ConfigThreshKey* listed, ConfigThreshKey* incoming);

// Whether trace may show a threshold's value for this column.
bool IsSecretThresholdColumn(vexo* request, const char* column);
