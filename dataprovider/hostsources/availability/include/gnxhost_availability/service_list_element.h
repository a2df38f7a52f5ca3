// A service rule of the availability source: decides whether one installed service
// belongs to a configured application component, by its exact name or by a part of it.
#pragma once

#include <optional>
#include <string>

#include "gnxhost_runtime/list_element.h"

namespace gnxhost {

class ServiceListElement : public ListElement {
 public:
  // Texts may be null; references in the service name and filter are resolved here. A
  // filter is kept only while match_full_name is set; set without it, the rule matches
  // no service.
  ServiceListElement(const char* component, const char* service_name, const char* full_name,
                     bool match_full_name, bool include_children, const char* child_component,
                     bool full_name_is_display_name);

  // Whether the service of this name matches. With the part filter, the name in the
  // caller's buffer is lower-cased in place (and stays so).
  bool isEqual(char* service_name);

  const char* getApplicationComponent() const { return component_.c_str(); }
  const char* getServiceName() const { return service_name_.c_str(); }
  bool getWasMatchFound() const { return match_found_; }
  void setWasMatchFound(bool flag) { match_found_ = flag; }
  bool getFullnameIsDisplayname() const { return full_name_is_display_name_; }
  void setFullnameIsDisplayname(bool flag) { full_name_is_display_name_ = flag; }
  bool getIncludeChildProcesses() const { return include_children_; }
  const char* getChildApplicationCompName() const {
    return child_component_ ? child_component_->c_str() : nullptr;
  }

 private:
  std::string component_;
  std::string service_name_;
  std::optional<std::string> full_name_;
  bool match_full_name_;
  bool match_found_ = false;
  bool include_children_;
  std::optional<std::string> child_component_;
  bool full_name_is_display_name_;
};

}  // namespace gnxhost
