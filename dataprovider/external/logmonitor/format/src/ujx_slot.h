// One named value of a log format: what a matching record puts into the event text under
// that name.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace gnxhost {

class FormatSettings;
class HostName;
class TextPool;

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

  // A leading "-" of the name makes the slot invisible and is dropped. The texts are
  // copied into the pool, whose arena frees them with the rest of the configuration. A
  // DEFAULT slot reads the host's name through host_name when one is given.
  UJXSlot(std::string_view name, std::string_view value, int32_t type, FormatSettings* settings,
          TextPool* texts, HostName* host_name = nullptr);
  // Without a value (a PRINTF slot before its control string is known).
  UJXSlot(std::string_view name, int32_t type, FormatSettings* settings, TextPool* texts);
  // The same with texts of the slot's own; a null text counts as an empty one.
  UJXSlot(const char* name, const char* value, int32_t type, FormatSettings* settings);
  UJXSlot(const char* name, int32_t type, FormatSettings* settings);
  ~UJXSlot() = default;
  UJXSlot(const UJXSlot&) = delete;
  UJXSlot& operator=(const UJXSlot&) = delete;

  void addPrintfVar(std::string_view name);
  void setValue(std::string_view text);

  const char* getName() const { return name_.data(); }
  // Null while the slot has no value.
  const char* getValue() const { return has_value_ ? value_.data() : nullptr; }
  std::string_view NameText() const { return name_; }
  // Empty while the slot has no value.
  std::string_view ValueText() const { return value_; }
  bool isVisible() const { return visible_; }
  int32_t getType() const { return type_; }
  const std::vector<std::string>& getPrintfVars() const;

  // The text without one leading and one trailing quote (single or double), each
  // removed on its own.
  static std::string stripValueQuotes(const char* text);
  static std::string_view StripQuotes(std::string_view text);
  // Compares the names of two slots (0 when equal).
  static int slotEquals(const void* a, const void* b);

 private:
  // The texts of a slot made without a pool.
  struct OwnTexts {
    std::string name;
    std::string value;
  };

  void takeName(std::string_view name);
  void takeValue(std::string_view value);
  std::string defaultValue(FormatSettings* settings, HostName* host_name) const;

  int32_t type_;
  bool visible_ = true;
  bool has_value_ = false;
  TextPool* texts_;        // null: the texts are in own_texts_
  std::string_view name_;  // each ends in a NUL
  std::string_view value_;
  std::unique_ptr<OwnTexts> own_texts_;
  std::unique_ptr<std::vector<std::string>> printf_vars_;  // made by the first addPrintfVar
};

// True when the value is a dollar sign followed by nothing but decimal digits.
bool isVariableReference(const char* value);
bool isVariableReference(std::string_view value);

}  // namespace gnxhost
