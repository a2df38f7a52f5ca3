// The configuration stream: the text form of an agent configuration, as configuration
// files and the translator program's standard streams carry it.
//
//   INSTANCE=<name> [\n
//   \tSECTION=<name>[:<id>] [ { <key>=<value> }  { <key>=<value> }  ]\n
//   ]\n
//
// Names, identifiers, keys and values are escaped with a backslash before each of
// "[]{}=\" (and ":" in section names); an empty value is written as one blank. A
// backslash in the text stands for the character after it, so every text comes back
// unchanged but for white space at its ends, which reading drops.
#pragma once

#include "qpl/string.h"
#include "qplprobe/config_model.h"

namespace QPL {

class ConfigDataStreamWriter {
 public:
  // With all_sections cleared, sections named "basic", "_UNIX_STARTUP_" and
  // "_WIN32_STARTUP_" are left out.
  ConfigDataStreamWriter(const AgentConfig* configuration, bool all_sections);
  // Appends the stream text to out; false for a null configuration or a value that could
  // not be read (the text written so far stays, with its closing brackets).
  bool write(String& out) const;

 private:
  bool writeInstances(String& out) const;
  bool writeSections(const InstanceConfig& instance, String& out) const;
  static void indent(String& out, int depth);

  const AgentConfig* configuration_;
  bool all_sections_;
};

class ConfigDataStreamParser {
 public:
  explicit ConfigDataStreamParser(const String& text) : text_(text) {}
  // Adds the text's instances, sections and entries to configuration; true when at least
  // one instance block was found and every block was read. An instance block without its
  // end adds nothing; another failure keeps what was added before it.
  bool parse(AgentConfig& configuration) const;

 private:
  String text_;
};

}  // namespace QPL
