// The predicate a request of a listed situation uses: it applies the situation's override
// tree to each row and then tests the row with the situation's own predicate, which it
// owns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qgn/predicate.h"

class ConfigThreshKey;

// The wrapped predicate's own value of each column the overrides wrote, kept before the
// first write, so that a row that no key reaches meets the situation's thresholds and
// not what the previous row left.
class ConfigurableOriginals {
 public:
  // Keeps the predicate's current value of column unless it is kept already; marks the
  // predicate changed.
  void KeepOriginal(vexo* request, Novem_Predicate* predicate, const char* column);
  // Writes the kept values back when a walk changed them since.
  void Restore(vexo* request, Novem_Predicate* predicate);

 private:
  struct Original {
    std::string column;
    std::vector<char> value;  // as ModifyPredicate takes it
    bool known = false;       // the predicate has a value for the column
  };
  std::vector<Original> originals_;
  bool changed_ = false;
};

class Novem_ConfigurablePredicate : public Novem_Predicate {
 public:
  Novem_ConfigurablePredicate(Novem_Predicate* predicate, ConfigThreshKey* config);
  ~Novem_ConfigurablePredicate() override;

  int CheckForException(vexo* request, char* row) override;
  int GetFilterInfo(FLT1_FILTERINFO** info) override;
  int GetFilterInfoForColumn(const char* column, FLT1_FILTERINFO** info) override;
  void GetFilterPlan(void** plan, unsigned short* planLength,
                     unsigned short* literalLength) override;
  void DeleteFilterPlan() override;
  void ResetFilterIndex() override;
  void PrintSelf() override;
  int BeginSample(int flag) override;
  int EndSample(vexo* request) override;
  int PrefilterStatus() override;
  int Kind() override { return 2; }
  void HideValuesUntilBound() override;

  // The tree is held by the situation list; the wrapper only points at it.
  void SetConfig(ConfigThreshKey* config) { config_.store(config, std::memory_order_release); }
  ConfigThreshKey* Config() const { return config_.load(std::memory_order_acquire); }
  Novem_Predicate* Wrapped() const { return predicate_.get(); }

 private:
  std::unique_ptr<Novem_Predicate> predicate_;
  std::atomic<ConfigThreshKey*> config_;
  ConfigurableOriginals originals_;
};
