// Threshold predicates: a small array of text comparisons, or a compiled filter plan
// that the filter engine evaluates.
#pragma once

#include <cstdint>

#include "qgn/request.h"
#include "qlbsieve/flt1.h"

inline constexpr int NOVEM_PRED_MAX = 10;
inline constexpr int NOVEM_PRED_ENTRY = 78;  // bytes of one transmitted entry

struct Novem_PredicateEntry {
  uint16_t oper;
  char column[12];
  char value[64];
};

class Novem_Predicate {
 public:
  Novem_Predicate() = default;
  virtual ~Novem_Predicate() = default;
  Novem_Predicate(const Novem_Predicate&) = delete;
  Novem_Predicate& operator=(const Novem_Predicate&) = delete;

  virtual int CheckForException(vexo* request, char* row) = 0;
  virtual int GetFilterInfo(FLT1_FILTERINFO** info) = 0;
  virtual int GetFilterInfoForColumn(const char* column, FLT1_FILTERINFO** info) = 0;
  virtual void GetFilterPlan(void** plan, unsigned short* planLength,
                             unsigned short* literalLength);
  virtual void DeleteFilterPlan() {}
  virtual int ModifyPredicate(vexo* request, const char* column, const void* value, short length);
  virtual int ConvertTextThres(vexo* request, const char* column, const char* text, int length,
                               void** out, short* outLength);
  virtual void ResetFilterIndex() = 0;
  virtual void PrintSelf() = 0;
  virtual int BeginSample(int flag) = 0;
  virtual int EndSample(vexo* request) = 0;
  virtual int PrefilterStatus() = 0;
  virtual int Kind() = 0;
  // Thresholds as they arrive, before any request holds them: which of their columns the
  // request's table keeps secret is not known yet, so a dump shows none of their values.
  virtual void HideValuesUntilBound() { hide_until_bound_ = true; }

 protected:
  bool hide_until_bound_ = false;
  void fillFilterInfo(FLT1_FILTERINFO* element, IntfDtype type, const char* text);
  static int32_t dtypeToSQL1Type(IntfDtype type);

  alignas(double) unsigned char value_[8] = {};
};

class Novem_PredicateArray : public Novem_Predicate {
 public:
  // entries: count records of 78 bytes (16-bit operator, 12-character column, 64-character
  // value). At most NOVEM_PRED_MAX are kept.
  Novem_PredicateArray(int count, const void* entries);

  int CheckForException(vexo* request, char* row) override;
  int GetFilterInfo(FLT1_FILTERINFO** info) override;
  int GetFilterInfoForColumn(const char* column, FLT1_FILTERINFO** info) override;
  void GetFilterPlan(void** plan, unsigned short* planLength,
                     unsigned short* literalLength) override;
  int ModifyPredicate(vexo* request, const char* column, const void* value, short length) override;
  int ConvertTextThres(vexo* request, const char* column, const char* text, int length, void** out,
                       short* outLength) override;
  void ResetFilterIndex() override { index_ = 0; }
  void PrintSelf() override;
  int BeginSample(int) override { return 0; }
  int EndSample(vexo*) override { return 0; }
  int PrefilterStatus() override { return 0; }
  int Kind() override { return 0; }

  int Count() const { return count_; }
  int Combining() const { return combining_; }
  const Novem_PredicateEntry& Entry(int i) const { return entries_[i]; }
  // Which request's columns describe the filter elements handed out.
  void BindRequest(vexo* request) { request_ = request; }

 private:
  void fill(FLT1_FILTERINFO* info, const Novem_PredicateEntry& entry);

  int32_t index_ = 0;
  int32_t count_ = 0;
  Novem_PredicateEntry entries_[NOVEM_PRED_MAX] = {};
  FLT1_FILTERINFO info_{};
  int32_t combining_ = 7;
  vexo* request_ = nullptr;
};

class Novem_PredicateFilter : public Novem_Predicate {
 public:
  // data: the filter plan followed by its literal pool.
  Novem_PredicateFilter(unsigned short planLength, unsigned short literalLength, const void* data);
  ~Novem_PredicateFilter() override;

  int CheckForException(vexo* request, char* row) override;
  int GetFilterInfo(FLT1_FILTERINFO** info) override;
  int GetFilterInfoForColumn(const char* column, FLT1_FILTERINFO** info) override;
  void GetFilterPlan(void** plan, unsigned short* planLength,
                     unsigned short* literalLength) override;
  void DeleteFilterPlan() override;
  int ModifyPredicate(vexo* request, const char* column, const void* value, short length) override;
  int ConvertTextThres(vexo* request, const char* column, const char* text, int length, void** out,
                       short* outLength) override;
  void ResetFilterIndex() override;
  void PrintSelf() override;
  int BeginSample(int flag) override;
  int EndSample(vexo* request) override;
  int PrefilterStatus() override { return valid_ ? 0 : 4; }
  int Kind() override { return 1; }

  virtual int RetrieveRecord(void* buffer, int32_t* size);
  int Valid() const { return valid_; }
  // The request whose columns the filter tests: the trace masks the thresholds of its
  // secret columns.
  void BindRequest(vexo* request);
  void HideValuesUntilBound() override;

 protected:
  // Replaces the request's rows by one row per missing item.
  void TakeSamplePostProcess(vexo* request, uint32_t flag);

 private:
  FLT1_HANDLE filter_{};
  int16_t valid_ = 0;
  uint16_t planLength_ = 0;
  uint16_t literalLength_ = 0;
  unsigned char* copy_ = nullptr;
  vexo* request_ = nullptr;
};
