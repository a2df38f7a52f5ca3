// The previous samples of rates, deltas and previous values: per row (by instance name)
// one entry, per attribute one sample.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gnxhost_runtime/list_element.h"
#include "gnxhost_runtime/utf8_string.h"

namespace gnxhost {

// One sample with a separate slot for each kind of value. Nothing records which slot was written,
// so the reader must know the kind.
class PrevResult : public ListElement {
 public:
  explicit PrevResult(const char* name) : name_(name != nullptr ? name : "") {}
  const char* getName() const { return name_.c_str(); }
  int64_t getValue64() const { return value64_; }
  uint64_t getValueU64() const { return valueU64_; }
  double getValueDouble() const { return double_; }
  const char* getValueString() const { return text_ ? text_->c_str() : nullptr; }
  const UTF8String* getValueUTF8String() const { return utf8_.get(); }
  // The argument's static type picks the overload, and each writes its own slot, leaving the
  // others and the time as they were. After setValue(uint64_t{5}) on a new sample, getValueU64()
  // gives 5 and getValue64() still 0. A plain int is ambiguous and needs a cast.
  void setValue(int64_t value) { value64_ = value; }
  void setValue(uint64_t value) { valueU64_ = value; }
  void setValue(double value) { double_ = value; }
  // Copies the text. Null clears the slot, so getValueString() returns null, while an empty string
  // is kept as one.
  void setValue(const char* text) {
    if (text != nullptr) text_ = text;
    else text_.reset();
  }
  // Takes ownership and frees the UTF-8 text held before.
  void setValue(std::unique_ptr<UTF8String> text) { utf8_ = std::move(text); }
  int64_t getTime() const { return time_; }
  void setTime(int64_t seconds) { time_ = seconds; }

 private:
  std::string name_;
  int64_t value64_ = 0;
  uint64_t valueU64_ = 0;
  double double_ = 0;
  std::optional<std::string> text_;
  std::unique_ptr<UTF8String> utf8_;
  int64_t time_ = 0;
};

class PrevResultInstance : public ListElement {
 public:
  explicit PrevResultInstance(const char* name) : name_(name != nullptr ? name : "") {}
  ~PrevResultInstance() override;
  const char* getInstanceName() const { return name_.c_str(); }
  ListCursor getPrevResultCursor() const { return ListCursor(head_); }
  void addPrevResult(std::unique_ptr<PrevResult> sample);

 private:
  std::string name_;
  // Both ends are null until a sample is added.
  PrevResult* head_ = nullptr;
  PrevResult* tail_ = nullptr;
};

}  // namespace gnxhost
