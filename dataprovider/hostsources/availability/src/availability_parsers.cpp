// The agent definition's elements of the availability source: process_list,
// service_list and app_ping_list. The first of them makes the source.
#include <cstring>
#include <memory>

#include "gnxhost_availability/availability_list.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/return_code_list_element.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {
namespace {

// The table's values are untyped and are taken here as C strings. Callers pass the result on
// unchecked, since the process, service and test constructors accept null texts.
const char* Attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

// Called for each rule element and not at registration, so a definition without such elements
// makes no source.
AvailabilityList* Source() { return createAvailabilityList(getApplicationName()); }

// Turns each process element into one rule of the source. It keeps no state between elements, so
// rules end up in document order.
class ProcessXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  ProcessXMLConfigParser() : RegisteredXMLConfigParser("process_list") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "process") != 0) return;
    AvailabilityList* source = Source();
    // Without a source the rule is dropped and parsing goes on.
    if (source == nullptr) return;
    // The "name" attribute is the application component, while the process's own name comes from
    // "procname". The arguments are positional, with several flags among them, so their order must
    // follow addProcess exactly.
    source->addProcess(
        Attribute(attributes, "name"), Attribute(attributes, "procname"),
        Attribute(attributes, "fullname"), getBooleanAttribute(attributes, "matchfullname"),
        Attribute(attributes, "arg"), getBooleanAttribute(attributes, "matcharg"),
        getBooleanAttribute(attributes, "matchfullarg"), Attribute(attributes, "value"),
        getBooleanAttribute(attributes, "matchargwithvalue"),
        getBooleanAttribute(attributes, "includeChildProcesses"),
        Attribute(attributes, "childApplicationCompName"));
  }
};

class ServiceXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  ServiceXMLConfigParser() : RegisteredXMLConfigParser("service_list") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "service") != 0) return;
    AvailabilityList* source = Source();
    if (source == nullptr) return;
    // Here "service" is an attribute holding the service's name, and "name" is again the
    // component. The flag precedes the full name, as addService expects.
    source->addService(Attribute(attributes, "name"), Attribute(attributes, "service"),
                       getBooleanAttribute(attributes, "matchfullname"),
                       Attribute(attributes, "fullname"),
                       getBooleanAttribute(attributes, "includeChildProcesses"),
                       Attribute(attributes, "childApplicationCompName"),
                       getBooleanAttribute(attributes, "fullnameIsDisplayname"));
  }
};

// Handles nested elements: an app_ping makes a test, and the rc elements after it add return-code
// rules to that test through current_.
class AppPingXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  AppPingXMLConfigParser() : RegisteredXMLConfigParser("app_ping_list") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "app_ping") == 0) {
      // Cleared first, so that when no source is available the following rc elements are ignored
      // instead of being added to the previous test.
      current_ = nullptr;
      AvailabilityList* source = Source();
      if (source == nullptr) return;
      auto test = std::make_unique<ApplicationPingListElement>(Attribute(attributes, "name"),
                                                               Attribute(attributes, "script"));
      // Taken before the move, after which test is null. The source's vector moves only the owning
      // pointers when it grows, so current_ stays valid.
      current_ = test.get();
      source->addFunctionalityTest(std::move(test));
    } else if (std::strcmp(name, "rc") == 0 && current_ != nullptr) {
      // Rules are added in document order, which matters when two have the same code: the later
      // one decides the outcome.
      current_->addReturnCode(std::make_unique<ReturnCodeListElement>(
          Attribute(attributes, "rc"), Attribute(attributes, "msg"),
          Attribute(attributes, "type")));
    }
  }

  void endElement(const char* name) override {
    // A new app_ping replaces current_ by itself, so only the end of the list has to clear it; an
    // rc element after that is ignored.
    if (std::strcmp(name, "app_ping_list") == 0) current_ = nullptr;
  }

 private:
  ApplicationPingListElement* current_ = nullptr;  // owned by the source
};

}  // namespace

// Registered when the program starts.
ProcessXMLConfigParser process_list_parser;
// Nothing here refers to these objects by name: constructing them is what ties each parser to its
// element, so they must remain objects with static lifetime.
ServiceXMLConfigParser service_list_parser;
AppPingXMLConfigParser app_ping_list_parser;

}  // namespace gnxhost
