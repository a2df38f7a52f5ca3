// The agent definition: the process-wide registry from element name to element parser,
// the dispatcher that routes the XML reader's callbacks to the registered parsers, the
// reading of the definition file, and the application settings its appl element gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost {

// Puts the parser into the registry under the name (kept, not copied); a later
// registration of the name replaces the earlier one.
void registerXMLConfigParser(const char* element_name, XMLConfigParser* parser);
// The registered parser of the name, or null.
XMLConfigParser* findXMLConfigParser(const char* element_name);

// Registers a static element parser from its constructor.
template <class Base = XMLConfigParser>
class RegisteredXMLConfigParser : public Base {
 public:
  explicit RegisteredXMLConfigParser(const char* element_name) {
    registerXMLConfigParser(element_name, this);
  }
};

// The dispatcher handed to the XML reader. A fatal XML error is kept (the first one), not
// acted on: the reader stops there, and the element it stopped in never ends, so its
// parser never adds what it was building.
class ConfigXMLParser : public XMLHandler {
 public:
  void startElement(const char* name, const StringHashtable& attributes) override;
  void endElement(const char* name) override;
  void characters(const char* text) override;
  void fatalError(const char* message) override;
  const std::string& fatalMessage() const { return fatal_message_; }

 private:
  XMLConfigParser* current_ = nullptr;
  std::string current_name_;
  std::string fatal_message_;
};

// Reads and parses the agent definition; false when the file cannot be opened. A fatal
// XML error is traced with the file and line; what the definition declared before it
// stays, the element it fell in and everything after it are refused, and the host goes
// on.
bool initFromFile(const char* path);
// Parses a definition held in memory (the text is copied) with the given dispatcher; the
// line of a fatal XML error, 0 when there was none.
uint32_t parseAgentDefinition(const std::string& text, ConfigXMLParser* dispatcher);

// What the appl element declares; texts are empty until set.
struct ApplicationSettings {
  std::string name, node_type, host_name, host_type, affinity, agent_version, version, service,
      internal_agent_version;
  std::string product_code;      // first three characters of the name
  std::string product_code_two;  // second and third characters of the name
};
// The record handed to the program wrapper.
struct ApplicationRecord {
  std::string name, node_type, affinity, agent_version, version, service;
  const char* instance_name = nullptr;
};

const ApplicationSettings& applicationSettings();
const ApplicationRecord& applicationRecord();
const char* getApplicationName();
const char* getProductCode();
const char* getTwoCharProductCode();
const char* getInternalAgentVersion();
// The instance name of the program (command line); empty for none.
void setInstanceName(const char* name);
const char* getAgentInstanceName();
// Section names of the repeatable_section elements, in file order.
const std::vector<std::string>& repeatableSections();

// Loads the agent configuration (the appl element's last step): the product code, the
// reference-file variable and every section of the agent configuration file, enciphered
// values deciphered.
void loadAgentConfig();

// Forgets the application settings and repeatable sections (tests and fuzzing).
void resetApplicationSettings();

}  // namespace gnxhost
