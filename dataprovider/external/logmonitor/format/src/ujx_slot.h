// One named value of a log format: what a matching record puts into the event text under
// that name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gnxhost {

class FormatSettings;

class UJXSlot {
 public:
  // How the value is written in the format file; the codes are stored as numbers.
  enum Type : int32_t {
    kVariableReference = 0,  // $ and decimal digits
    kConstant = 1,           // any other word, or a quoted string
    kDefault = 2,            // DEFAULT: a value of this host, computed at once
    kLabel = 3,              // LABEL: the setting VEXO_HOSTNAME
    kFilename = 4,           // FILENAME: the engine's file-name placeholder
    kPrintf = 5,             // PRINTF("control", slot, ...)
  };

  // A leading "-" of the name makes the slot invisible and is dropped.
  UJXSlot(const char* name, const char* value, int32_t type, FormatSettings* settings);
  // Without a value (a PRINTF slot before its control string is known).
  UJXSlot(const char* name, int32_t type, FormatSettings* settings);
  virtual ~UJXSlot() = default;
  UJXSlot(const UJXSlot&) = delete;
  UJXSlot& operator=(const UJXSlot&) = delete;

  void addPrintfVar(const char* name) { printf_vars_.emplace_back(name); }
  void setValue(const char* text) { value_ = stripValueQuotes(text); }

  const char* getName() const { return name_.c_str(); }
  // Null while the slot has no value.
  const char* getValue() const { return value_ ? value_->c_str() : nullptr; }
  bool isVisible() const { return visible_; }
  int32_t getType() const { return type_; }
  const std::vector<std::string>& getPrintfVars() const { return printf_vars_; }

  // The text without one leading and one trailing quote (single or double), each
  // removed on its own.
  static std::string stripValueQuotes(const char* text);
  // Compares the names of two slots (0 when equal).
  static int slotEquals(const void* a, const void* b);

 private:
  void takeName(const char* name);
  std::string defaultValue(FormatSettings* settings) const;

  int32_t type_;
  std::string name_;
  std::optional<std::string> value_;
  std::vector<std::string> printf_vars_;
  bool visible_ = true;
  FormatSettings* settings_;
};

// True when the value is a dollar sign followed by nothing but decimal digits.
bool isVariableReference(const char* value);

}  // namespace gnxhost
