// The "remote" element's group, collected in two stages: a local query lists instances
// (typically cluster nodes) whose property names a host; each host's WMI is queried for
// a remote class, and every remote instance becomes a row named by its full path whose
// first attribute is the host name. Cluster nodes that are down are skipped.
#pragma once

#include <string>

#include "gnxhost_wmi/wmi_query_class.h"

namespace gnxhost {

class RemoteQueryClass : public WMIQueryClass {
 public:
  RemoteQueryClass(const char* application, const char* group, const char* name_space,
                   const char* class_name, const char* attribute, const char* remote_name_space,
                   const char* remote_class_name);
  ~RemoteQueryClass() override;

  void internalCollectData(void* context) override;
  // Builds and adds one row of the remote object; the first value is the local one.
  void processMetrics(const qwbem::VARIANT& local_value, qwbem::IWbemClassObject* remote_object);
  // Negative when the local instance is to be skipped (a cluster node that is down).
  int determineRemoteAvailabilty(qwbem::IWbemClassObject* local_object);

 private:
  // The remote host of one local object; false when the rest of the local enumeration is
  // to be abandoned.
  bool collectRemoteHost(const qwbem::VARIANT& local_value);

  std::string local_name_space_;
  std::u16string local_name_space_wide_;
  std::string local_class_name_;
  std::u16string local_class_name_wide_;
  std::string local_object_;
  std::u16string local_object_wide_;
  std::string remote_name_space_;
  std::u16string remote_name_space_wide_;
  std::string remote_class_name_;
  std::u16string remote_class_name_wide_;
};

}  // namespace gnxhost
