// QPL::MetaDataBuilder: the descriptor document into the descriptor model. A rule broken
// throws NotConforming inside the builder; buildAgent turns it into false.
#include <memory>
#include <string>

#include "qplprobe/descriptor_builder.h"
#include "trace.h"

namespace QPL {
namespace {

struct NotConforming {
  const char* message;
};

const DOMElement* Element(const DOMNode* node) { return static_cast<const DOMElement*>(node); }

const DOMElement* FirstChild(const DOMElement& element, const char* tag) {
  const DOMNodeList* list = element.getElementsByTagName(tag);
  return list && list->getLength() ? Element(list->item(0)) : nullptr;
}

bool Is(const DOMElement& element, const char* tag) { return String(element.getTagName()) == String(tag); }

String Required(const DOMElement& element, const char* attribute, const char* message) {
  const char16_t* value = element.getAttribute(attribute);
  if (!value) throw NotConforming{message};
  return String(value);
}

String Optional(const DOMElement& element, const char* attribute) {
  const char16_t* value = element.getAttribute(attribute);
  return value ? String(value) : String();
}

String Text(const DOMElement& element) {
  String text(element.getElementText());
  return text.trim();
}

NLSText Translatable(const DOMElement& element) {
  NLSText text;
  text.setMsgKey(Optional(element, "msgKey"));
  text.setDefaultText(Text(element));
  return text;
}

template <typename Item>
void ReadDescriptiveLabel(const DOMElement& element, Item& item) {
  if (const DOMElement* label = FirstChild(element, "label")) item.setLabel(Translatable(*label));
  if (const DOMElement* description = FirstChild(element, "description")) item.setDescription(Translatable(*description));
}

Property ReadProperty(const DOMElement& element) {
  Property property;
  ReadDescriptiveLabel(element, property);
  property.setName(Required(element, "name", "<property> requires the attribute name"));
  String type = Required(element, "type", "<property> requires the attribute type");
  property.setType(type == "numeric"      ? Property::NUMERIC
                   : type == "password"   ? Property::PASSWORD
                   : type == "restricted" ? Property::RESTRICTED
                                          : Property::OTHER);
  property.setIsRequired(Optional(element, "required") == "true");
  property.setDefaultValue(Optional(element, "defaultValue"));
  if (const DOMElement* values = FirstChild(element, "values")) {
    const DOMNodeList* children = values->getChildren();
    if (children->getLength() < 2) throw NotConforming{"<values> needs at least two <value> elements"};
    for (unsigned int i = 0; i < children->getLength(); ++i) {
      const DOMElement& child = *Element(children->item(i));
      if (!Is(child, "value")) continue;
      Value value;
      value.setName(Required(child, "name", "<value> requires the attribute name"));
      const DOMElement* label = FirstChild(child, "label");
      if (!label) throw NotConforming{"<value> requires element named <label>"};
      value.setLabel(Translatable(*label));
      property.addRestrictedValue(value);
    }
  }
  if (const DOMElement* platforms = FirstChild(element, "platforms")) {
    const DOMNodeList* children = platforms->getChildren();
    for (unsigned int i = 0; i < children->getLength(); ++i) {
      const DOMElement& child = *Element(children->item(i));
      if (Is(child, "arch")) property.addSupportedPlatforms(Required(child, "name", "<arch> requires the attribute name"));
    }
  }
  return property;
}

std::unique_ptr<Section> ReadSection(const DOMElement& element) {
  auto section = std::make_unique<Section>();
  section->setName(Required(element, "name", "<section> requires the attribute name"));
  ReadDescriptiveLabel(element, *section);
  const DOMNodeList* children = element.getChildren();
  for (unsigned int i = 0; i < children->getLength(); ++i) {
    const DOMElement& child = *Element(children->item(i));
    if (Is(child, "constant")) {
      Constant constant;
      constant.setName(Required(child, "name", "<constant> requires the attribute name"));
      constant.setValue(Required(child, "value", "<constant> requires the attribute value"));
      section->addConstant(constant);
    } else if (Is(child, "property")) {
      section->addProperty(ReadProperty(child));
    } else if (Is(child, "keyProperty")) {
      section->setKeyProperty(ReadProperty(child));
      section->setSupportsDefaultInstance(Optional(child, "allowDefaultInstance") == "true");
    } else if (Is(child, "label")) {
      section->setSectionLabel(Translatable(child));
    } else if (Is(child, "repeatable")) {
      const DOMElement* section_label = FirstChild(child, "sectionLabel");
      if (!section_label) throw NotConforming{"<repeatable> requires element <sectionLabel>"};
      const DOMElement* id_label = FirstChild(child, "idLabel");
      if (!id_label) throw NotConforming{"<repeatable> requires element <idLabel>"};
      section->setSectionLabel(Translatable(*section_label));
      section->setIdLabel(Translatable(*id_label));
      if (const DOMElement* id_description = FirstChild(child, "idDescription"))
        section->setIdDescription(Translatable(*id_description));
    }
  }
  return section;
}

}  // namespace

MetaDataBuilder::~MetaDataBuilder() = default;

bool MetaDataBuilder::buildAgent(Agent& agent) {
  QPLPROBE_TRACE_DECLARE();
  try {
    if (!document_) throw NotConforming{"Document root requires exactly one element <id>"};
    const DOMNodeList* ids = document_->getElementsByTagName("id");
    if (ids->getLength() != 1) throw NotConforming{"Document root requires exactly one element <id>"};
    agent.setId(Text(*Element(ids->item(0))));
    const DOMNodeList* descriptions = document_->getElementsByTagName("productDescription");
    if (descriptions->getLength() == 1) agent.setDescription(Translatable(*Element(descriptions->item(0))));
    const DOMNodeList* sections = document_->getElementsByTagName("section");
    for (unsigned int i = 0; i < sections->getLength(); ++i) agent.addSection(ReadSection(*Element(sections->item(i))).release());
    return true;
  } catch (const NotConforming& broken) {
    RAS1_TRACE(RAS1_ERROR, "XML does not conform to AgentConfig.xsd schema: %s\n", broken.message);
    return false;
  }
}

}  // namespace QPL
