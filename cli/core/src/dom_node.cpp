// Elements and attributes of the XML document model.
#include "qclcore/dom_node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qclcore/xml_attribute.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qsoapstrings/dup_string.h"

QOP_XMLAttribute::QOP_XMLAttribute(const char* name, const char* value)
    : name_(dupString(name, 0)), value_(dupString(value, 0)) {}

QOP_XMLAttribute::~QOP_XMLAttribute() {
  std::free(name_);
  std::free(value_);
}

namespace {

// A value's trace line shows its start only: a value may be megabytes long.
constexpr size_t kTracedValueBytes = 256;
// What is masked before the trace's cut: a secret that begins in the shown part is masked
// whole there.
constexpr size_t kMaskedValueBytes = 4096;

}  // namespace

void QOP_DOMNode::start(const char* tag) {
  tag_ = dupString(tag, 0);
  tagLength_ = tag_ != nullptr ? static_cast<uint16_t>(std::strlen(tag_)) : 0;
}

void QOP_DOMNode::addAttribute(const char* name, const char* value) {
  attributes_.push_back(std::make_unique<QOP_XMLAttribute>(name, value));
}

QOP_DOMNode::QOP_DOMNode(const char* tag, const char** attributes) {
  start(tag);
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2)
    addAttribute(attributes[i], attributes[i + 1]);
}

QOP_DOMNode::QOP_DOMNode(const char* tag, const Attributes& attributes) {
  start(tag);
  attributes_.reserve(attributes.size());
  for (const auto& attribute : attributes)
    addAttribute(attribute->getName(), attribute->getValue());
}

QOP_DOMNode::~QOP_DOMNode() {
  std::free(tag_);
  std::free(value_);
}

void QOP_DOMNode::setValue(const char* text, int length) {
  RAS1_DECLARE("QCL");
  if (text == nullptr || length <= 0) return;
  const auto added = static_cast<uint32_t>(length);
  auto* grown = static_cast<char*>(std::realloc(value_, valueLength_ + added + 1));
  if (grown == nullptr) return;
  std::memcpy(grown + valueLength_, text, added);
  valueLength_ += added;
  grown[valueLength_] = '\0';
  value_ = grown;
  // The value of an element with a secret name stays out of the trace, and so do the password
  // forms inside any other (a configuration stream's secret entries and cipher texts): they
  // are masked in the part the trace shows, and a little beyond it so that a secret which
  // begins there is masked whole in what is shown.
  if ((qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  const char* tag = tag_ != nullptr ? tag_ : "";
  if (qfn::IsSecretName(tag)) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "value of <%s> set to \"%s\"", tag,
                qfn::MaskSecret(value_).c_str());
    return;
  }
  const std::string_view head(value_, std::min<size_t>(valueLength_, kMaskedValueBytes));
  const std::string masked = qfn::MaskSecretEntries(head, qfn::MaskSecret(head));
  const bool cut = masked.size() > kTracedValueBytes || head.size() < valueLength_;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "value of <%s> set to \"%.*s\"%s (%u bytes)", tag,
              static_cast<int>(std::min<size_t>(masked.size(), kTracedValueBytes)), masked.c_str(),
              cut ? "..." : "", valueLength_);
}

QOP_DOMNode* QOP_DOMNode::getFirstChild() {
  resetChildren();
  return getNextChild();
}

QOP_DOMNode* QOP_DOMNode::getNextChild() {
  childCursor_ = childCursor_ == kBeforeFirst ? 0 : childCursor_ + 1;
  if (childCursor_ < children_.size()) return children_[childCursor_];
  childCursor_ = kBeforeFirst;
  return nullptr;
}

int QOP_DOMNode::getAttribute(const char* name, char** value) {
  for (const auto& attribute : attributes_) {
    if (name != nullptr && attribute->getName() != nullptr &&
        std::strcmp(attribute->getName(), name) == 0) {
      if (value != nullptr) *value = attribute->getValue();
      return 0;
    }
  }
  return 5;
}

int QOP_DOMNode::getNextAttribute(char** name, char** value) {
  attributeCursor_ = attributeCursor_ == kBeforeFirst ? 0 : attributeCursor_ + 1;
  if (attributeCursor_ >= attributes_.size()) {
    attributeCursor_ = kBeforeFirst;
    return 5;
  }
  const QOP_XMLAttribute& attribute = *attributes_[attributeCursor_];
  if (name != nullptr) *name = attribute.getName();
  if (value != nullptr) *value = attribute.getValue();
  return 0;
}
