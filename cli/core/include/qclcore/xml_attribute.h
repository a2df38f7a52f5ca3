// One attribute of an element of the XML document model.
#pragma once

class QOP_XMLAttribute {
 public:
  QOP_XMLAttribute(const char* name, const char* value);
  virtual ~QOP_XMLAttribute();
  QOP_XMLAttribute(const QOP_XMLAttribute&) = delete;
  QOP_XMLAttribute& operator=(const QOP_XMLAttribute&) = delete;

  char* getName() const { return name_; }
  char* getValue() const { return value_; }

 private:
  char* name_;
  char* value_;
};
