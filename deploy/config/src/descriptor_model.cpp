// The deployment descriptor model: deep copies and the owned lists.
#include "qplprobe/descriptor_model.h"

namespace QPL {
namespace {

template <typename T>
std::unique_ptr<T> CopyOf(const T* source) {
  return source ? std::make_unique<T>(*source) : nullptr;
}

// The owned singly linked lists of sections and property entries: Node holds an owned
// pointer in its member Item and the next node in "next".
template <typename Node, typename Item>
void AppendNode(Node*& first, Node*& last, Item Node::*item, Item owned) {
  auto node = std::make_unique<Node>();
  node.get()->*item = owned;
  Node* added = node.release();
  (last ? last->next : first) = added;
  last = added;
}

template <typename Node, typename Item>
void ReleaseNodes(Node*& first, Node*& last, Item Node::*item) {
  while (first) {
    std::unique_ptr<Node> node(first);
    first = node->next;
    delete (node.get()->*item);
  }
  last = nullptr;
}

}  // namespace

NLSText::~NLSText() = default;
MetaPropertyType::~MetaPropertyType() = default;
Constant::~Constant() = default;

DescriptiveLabel::DescriptiveLabel(const DescriptiveLabel& other)
    : name_(other.name_), label_(CopyOf(other.label_.get())), description_(CopyOf(other.description_.get())) {}

DescriptiveLabel::~DescriptiveLabel() = default;

Value::Value(const Value& other) : name_(other.name_), label_(CopyOf(other.label_.get())) {}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    name_ = other.name_;
    label_ = CopyOf(other.label_.get());
  }
  return *this;
}

Value::~Value() = default;

Property::Property(const Property& other)
    : DescriptiveLabel(other),
      MetaPropertyType(other),
      type_(other.type_),
      required_(other.required_),
      default_value_(other.default_value_),
      restricted_(CopyOf(other.restricted_.get())),
      platforms_(CopyOf(other.platforms_.get())) {}

Property::~Property() = default;

void Property::addRestrictedValue(const Value& value) {
  if (!restricted_) restricted_ = std::make_unique<Array<Value>>();
  type_ = RESTRICTED;
  restricted_->append(value);
}

void Property::addSupportedPlatforms(const String& platform) {
  if (!platforms_) platforms_ = std::make_unique<Array<String>>();
  platforms_->append(platform);
}

Section::Section(const Section& other)
    : DescriptiveLabel(other),
      key_property_(CopyOf(other.key_property_.get())),
      default_instance_(other.default_instance_),
      section_label_(CopyOf(other.section_label_.get())),
      id_label_(CopyOf(other.id_label_.get())),
      id_description_(CopyOf(other.id_description_.get())) {
  for (const MetaPropertyList* node = other.first_; node; node = node->next) {
    if (node->entry->getMetaType() == 1)
      addMetaPropertyType(std::make_unique<Constant>(*static_cast<const Constant*>(node->entry)));
    else if (node->entry->getMetaType() == 2)
      addMetaPropertyType(std::make_unique<Property>(*static_cast<const Property*>(node->entry)));
  }
}

Section::~Section() { releaseList(); }

void Section::releaseList() { ReleaseNodes(first_, last_, &MetaPropertyList::entry); }

void Section::addMetaPropertyType(std::unique_ptr<MetaPropertyType> entry) {
  AppendNode(first_, last_, &MetaPropertyList::entry, entry.release());
}

void Section::addConstant(const Constant& constant) { addMetaPropertyType(std::make_unique<Constant>(constant)); }

void Section::addProperty(const Property& property) { addMetaPropertyType(std::make_unique<Property>(property)); }

ConfigType::ConfigType(const ConfigType& other) {
  for (const SectionList* node = other.first_; node; node = node->next) addSection(new Section(*node->section));
}

ConfigType::~ConfigType() { releaseList(); }

void ConfigType::releaseList() { ReleaseNodes(first_, last_, &SectionList::section); }

void ConfigType::addSection(Section* section) { AppendNode(first_, last_, &SectionList::section, section); }

const Section* ConfigType::getSection(const String& name) const {
  for (const SectionList* node = first_; node; node = node->next)
    if (node->section->getName() == name) return node->section;
  return nullptr;
}

Agent::Agent(const Agent& other)
    : ConfigType(other), id_(other.id_), description_(CopyOf(other.description_.get())) {}

Agent::~Agent() = default;

}  // namespace QPL
