// The deployment descriptor model: for one agent product, its configuration sections with
// their constants and properties, labels and descriptions (translatable texts), allowed
// values, platforms, and whether a section repeats per instance.
//
// Every object owns what it points to; setters store copies; getters of texts, arrays and
// lists hand out the stored pointer (null when unset), valid until replaced. Copies are
// deep. Property-list entries tell their kind by getMetaType: 1 Constant, 2 Property.
#pragma once

#include <memory>

#include "qpl/array.h"
#include "qpl/string.h"

namespace QPL {

class NLSText {
 public:
  NLSText() = default;
  NLSText(const NLSText&) = default;
  NLSText& operator=(const NLSText&) = default;
  virtual ~NLSText();
  String getDefaultText() const { return default_text_; }
  void setDefaultText(const String& text) { default_text_ = text; }
  String getMsgKey() const { return msg_key_; }
  void setMsgKey(const String& key) { msg_key_ = key; }

 private:
  String default_text_;
  String msg_key_;
};

class MetaPropertyType {
 public:
  MetaPropertyType() = default;
  MetaPropertyType(const MetaPropertyType&) = default;
  virtual ~MetaPropertyType();
  virtual unsigned char getMetaType() const { return 0; }
};

class Constant : public MetaPropertyType {
 public:
  Constant() = default;
  Constant(const Constant&) = default;
  ~Constant() override;
  unsigned char getMetaType() const override { return 1; }
  String getName() const { return name_; }
  void setName(const String& name) { name_ = name; }
  String getValue() const { return value_; }
  void setValue(const String& value) { value_ = value; }

 private:
  String name_;
  String value_;
};

class DescriptiveLabel {
 public:
  DescriptiveLabel() = default;
  DescriptiveLabel(const DescriptiveLabel& other);
  virtual ~DescriptiveLabel();
  String getName() const { return name_; }
  void setName(const String& name) { name_ = name; }
  NLSText* getLabel() const { return label_.get(); }
  void setLabel(const NLSText& label) { label_ = std::make_unique<NLSText>(label); }
  NLSText* getDescription() const { return description_.get(); }
  void setDescription(const NLSText& text) { description_ = std::make_unique<NLSText>(text); }

 private:
  String name_;
  std::unique_ptr<NLSText> label_;
  std::unique_ptr<NLSText> description_;
};

class Value {
 public:
  Value() = default;
  Value(const Value& other);
  Value& operator=(const Value& other);
  virtual ~Value();
  String getName() const { return name_; }
  void setName(const String& name) { name_ = name; }
  NLSText* getLabel() const { return label_.get(); }
  void setLabel(const NLSText& label) { label_ = std::make_unique<NLSText>(label); }

 private:
  String name_;
  std::unique_ptr<NLSText> label_;
};

class Property : public DescriptiveLabel, public MetaPropertyType {
 public:
  enum TYPE : unsigned char { OTHER = 0, NUMERIC = 1, PASSWORD = 2, RESTRICTED = 3 };

  Property() = default;
  Property(const Property& other);
  ~Property() override;
  unsigned char getMetaType() const override { return 2; }
  void setType(TYPE type) { type_ = type; }
  unsigned char getType() const { return type_; }
  bool isRequired() const { return required_; }
  void setIsRequired(bool required) { required_ = required; }
  String getDefaultValue() const { return default_value_; }
  void setDefaultValue(const String& value) { default_value_ = value; }
  // Null until the first value is added; adding one makes the property restricted.
  Array<Value>* getRestrictedValues() const { return restricted_.get(); }
  void addRestrictedValue(const Value& value);
  Array<String>* getSupportedPlatforms() const { return platforms_.get(); }
  void addSupportedPlatforms(const String& platform);

 private:
  unsigned char type_ = OTHER;
  bool required_ = true;
  String default_value_;
  std::unique_ptr<Array<Value>> restricted_;
  std::unique_ptr<Array<String>> platforms_;
};

// A node of a section's property list; the section owns entries and nodes.
struct MetaPropertyList {
  MetaPropertyType* entry = nullptr;
  MetaPropertyList* next = nullptr;
};

class Section : public DescriptiveLabel {
 public:
  Section() = default;
  Section(const Section& other);
  Section& operator=(const Section&) = delete;
  ~Section() override;
  const MetaPropertyList* getProperties() const { return first_; }
  void addConstant(const Constant& constant);
  void addProperty(const Property& property);
  Property* getKeyProperty() const { return key_property_.get(); }
  void setKeyProperty(const Property& property) { key_property_ = std::make_unique<Property>(property); }
  NLSText* getSectionLabel() const { return section_label_.get(); }
  void setSectionLabel(const NLSText& text) { section_label_ = std::make_unique<NLSText>(text); }
  NLSText* getIdLabel() const { return id_label_.get(); }
  void setIdLabel(const NLSText& text) { id_label_ = std::make_unique<NLSText>(text); }
  NLSText* getIdDescription() const { return id_description_.get(); }
  void setIdDescription(const NLSText& text) { id_description_ = std::make_unique<NLSText>(text); }
  bool supportsDefaultInstance() const { return default_instance_; }
  void setSupportsDefaultInstance(bool on) { default_instance_ = on; }

 private:
  void addMetaPropertyType(std::unique_ptr<MetaPropertyType> entry);
  void releaseList();

  std::unique_ptr<Property> key_property_;
  MetaPropertyList* first_ = nullptr;
  MetaPropertyList* last_ = nullptr;
  bool default_instance_ = false;
  std::unique_ptr<NLSText> section_label_;
  std::unique_ptr<NLSText> id_label_;
  std::unique_ptr<NLSText> id_description_;
};

// A node of a configuration type's section list; the type owns sections and nodes.
struct SectionList {
  Section* section = nullptr;
  SectionList* next = nullptr;
};

class ConfigType {
 public:
  ConfigType() = default;
  ConfigType(const ConfigType& other);
  ConfigType& operator=(const ConfigType&) = delete;
  virtual ~ConfigType();
  // Takes the section over.
  void addSection(Section* section);
  const SectionList* getSections() const { return first_; }
  // The first section of that name (exact comparison), or null.
  const Section* getSection(const String& name) const;

 private:
  void releaseList();

  SectionList* first_ = nullptr;
  SectionList* last_ = nullptr;
};

class Agent : public ConfigType {
 public:
  Agent() = default;
  Agent(const Agent& other);
  ~Agent() override;
  String getId() const { return id_; }
  void setId(const String& id) { id_ = id; }
  NLSText* getDescription() const { return description_.get(); }
  void setDescription(const NLSText& text) { description_ = std::make_unique<NLSText>(text); }

 private:
  String id_;
  std::unique_ptr<NLSText> description_;
};

}  // namespace QPL
