// Hub answers through the document model (parse, arrays, extract and re-parse) and both
// answer parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qclcore/soap_response.h"
#include "qclcore/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the parsers take NUL-terminated answers
  QOP_XML document;
  if (document.parseMessage(text.c_str(), static_cast<int>(text.size())) == QOP_XML_OK &&
      document.getRoot() != nullptr) {
    int32_t count = 0;
    if (document.getArray("ROW", &count) == QOP_XML_OK) {
      while (document.nextNode() == QOP_XML_OK) {
      }
    }
    char* written = nullptr;
    uint32_t length = 0;
    document.createFragment(document.getRoot());  // kept and freed by the document
    // What the model writes is well-formed, whatever the values held.
    if (document.extractMessage(document.getRoot(), &written, &length) == QOP_XML_OK) {
      QOP_XML again;
      if (again.parseMessage(written, static_cast<int>(length)) != QOP_XML_OK) std::abort();
    }
  }
  int rows = 0;
  char** array = nullptr;
  if (parseSoapResponseIntoArray(text.c_str(), &rows, 3, &array) == 0) {
    for (int i = 0; i < rows * 3; ++i) std::free(array[i]);
    std::free(array);
  }
  char* value = nullptr;
  parseChildValueFromSoapResponse("AFFINITIES", "aff", text.c_str(), &value);
  std::free(value);
  return 0;
}
