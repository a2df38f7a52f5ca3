// The "wmi_association" element's group: for every instance of a parent (association)
// class, the two objects two of its reference properties point to are fetched; one row
// holds properties of both and of the parent, named by the two relative paths together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gnxhost_results/results_manager.h"
#include "wbem/wbem.h"

namespace gnxhost {

class WMIQueryMetric;

class WMIAssociationGroup : public ResultsManager {
 public:
  WMIAssociationGroup(const char* application, const char* group, const char* name_space,
                      const char* parent_class);
  ~WMIAssociationGroup() override;

  // Slot 0 or 1: the reference property of the parent class that leads to the object.
  void addFirstWMIAssociationClass(int slot, const char* path_attribute);
  // Computed metrics are only added to the group; the others are also read from the
  // slot's object or the parent instance.
  void addClassMetric(int slot, WMIQueryMetric* metric);
  void addParentClassMetric(WMIQueryMetric* metric);
  // A group whose element lacked a class1 or class2 (or its pathAttr) collects nothing.
  void disable();
  bool isComplete() const;

  std::unique_ptr<ResultMetric> processRawMetric(qwbem::IWbemClassObject* object,
                                                 WMIQueryMetric* metric);

  const char* getClassName() const { return parent_class_.c_str(); }
  void printResults() override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return perf_object_name_.c_str(); }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override { return object_error_code_; }

 private:
  struct Slot {
    bool set = false;
    std::string path_attribute;
    std::u16string path_attribute_wide;
    std::vector<WMIQueryMetric*> class_metrics;  // owned by the group's metric list
  };
  // The cycle's work once connected; false when the cycle is to end.
  bool collectParent(qwbem::IWbemServices* services, qwbem::IWbemClassObject* parent);
  // Fetches the slot's object; null (status and code set) when the cycle is to end.
  qwbem::ComPtr<qwbem::IWbemClassObject> fetchAssociated(qwbem::IWbemServices* services,
                                                         qwbem::IWbemClassObject* parent, int slot);

  std::string name_space_;
  std::u16string name_space_wide_;
  std::string parent_class_;
  std::string perf_object_name_;
  Slot slots_[2];
  std::vector<WMIQueryMetric*> parent_class_metrics_;
  int32_t object_status_ = 0;
  int32_t object_error_code_ = 0;
  bool disabled_ = false;
};

}  // namespace gnxhost
