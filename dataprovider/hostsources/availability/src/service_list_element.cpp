/*
 * Decides whether a service name belongs to a configured component, by the whole name or by a part
 * of it. The match flag given to the constructor chooses the mode, and isEqual then compares
 * against the text of that mode. Looking for a part folds both texts to lower case in place, so
 * the caller must pass a writable, terminated buffer and sees its name changed afterwards.
 */
#include "gnxhost_availability/service_list_element.h"

#include <cctype>
#include <cstring>

#include "gnxhost_runtime/trace.h"
#include "rule_text.h"

namespace gnxhost {
namespace {

void LowerInPlace(char* text) {
  for (; *text != '\0'; ++text)
    *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

}  // namespace

ServiceListElement::ServiceListElement(const char* component, const char* service_name,
                                       const char* full_name, bool match_full_name,
                                       bool include_children, const char* child_component,
                                       bool full_name_is_display_name)
    : component_(component != nullptr ? component : ""),
      service_name_(rules::Substituted(service_name).value_or("")),
      match_full_name_(match_full_name),
      include_children_(include_children),
      full_name_is_display_name_(full_name_is_display_name) {
  GNX_TRACE_BLOCK();
  if (match_full_name_) full_name_ = rules::Substituted(full_name);
  if (child_component != nullptr) child_component_ = child_component;
  if (match_full_name_ && !full_name_)
    GNX_TRACE(trace::kError,
              "Service filter of %s asks for a part of the name but gives none: it matches no "
              "service",
              component_.c_str());
}

bool ServiceListElement::isEqual(char* service_name) {
  if (service_name == nullptr) return false;
  if (match_full_name_) {
    // This return comes before the folding, so a rule without its part leaves the caller's name as
    // it was.
    if (!full_name_) return false;
    LowerInPlace(full_name_->data());
    LowerInPlace(service_name);
    return std::strstr(service_name, full_name_->c_str()) != nullptr;
  }
  return rules::EqualsIgnoringCase(service_name, service_name_);
}

}  // namespace gnxhost
