// displayMsg and displayCliXmlMsg: a message's paragraphs, filled, converted, printed or
// handed back.
#include "qclcore/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "message_text.h"
#include "qfn/ras1.h"

namespace {

constexpr size_t kResultSize = 2048;

bool SameId(const char* id, const char* wanted, bool whole) {
  if (whole) return std::strcmp(id, wanted) == 0;
  // The first six characters are a prefix that is not compared.
  return std::strlen(id) >= 6 && std::strncmp(id + 6, wanted, 4) == 0;
}

// The paragraph texts of the first matching message; none when it is not found.
bool FindParagraphs(QOP_XML& catalogue, const char* messageId, bool whole,
                    std::vector<std::string>* paragraphs) {
  QOP_DOMNode* root = catalogue.getRoot();
  if (root == nullptr || messageId == nullptr) return false;
  for (QOP_DOMNode* message = root->getFirstChild(); message != nullptr;
       message = root->getNextChild()) {
    char* id = nullptr;
    if (message->getTagname() == nullptr || std::strcmp(message->getTagname(), "Message") != 0 ||
        message->getAttribute("ID", &id) != 0 || id == nullptr || !SameId(id, messageId, whole))
      continue;
    for (QOP_DOMNode* child = message->getFirstChild(); child != nullptr;
         child = message->getNextChild()) {
      QOP_DOMNode* holder = child->getChildCount() > 0 ? child->getFirstChild() : child;
      const char* text = holder != nullptr ? holder->getValue() : nullptr;
      if (text != nullptr && text[0] != '\0') paragraphs->emplace_back(text);
    }
    return true;
  }
  return false;
}

void Print(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

char* ShowMessage(const char* messageId, char** parameters, const char* catalogueName, bool display,
                  int parameterCount, bool newline, bool whole) {
  RAS1_DECLARE("QCL");
  std::unique_ptr<QOP_XML> catalogue = qcl::LoadCatalogue(catalogueName);
  std::vector<std::string> paragraphs;
  if (!FindParagraphs(*catalogue, messageId, whole, &paragraphs)) {
    RAS1_TRACE(RAS1_DETAIL,
               "There is no message available in the XML file for the Message ID: [%s]",
               messageId != nullptr ? messageId : "");
    return nullptr;
  }
  const uint32_t codepage = qcl::CurrentConsoleLocale().codepage;
  int substituted = 0;
  std::string last;
  bool printed = false;
  for (const std::string& paragraph : paragraphs) {
    const std::string text =
        qcl::ToConsole(qcl::WithWhiteSpace(qcl::SubstituteVariables(paragraph, parameters,
                                                                    parameterCount, &substituted)),
                       codepage);
    if (display) {
      Print(printed ? "\n\n" : "\n");
      Print(text);
      printed = true;
    } else {
      last = text;
    }
  }
  if (display) {
    if (newline) Print("\n");
    fflush(stdout);
    return nullptr;
  }
  // Callers have always been given a 2048-byte text; a longer paragraph gets room for
  // all of it.
  char* result = static_cast<char*>(std::calloc(std::max(kResultSize, last.size() + 1), 1));
  if (result != nullptr) std::memcpy(result, last.data(), last.size());
  return result;
}

}  // namespace

char* displayMsg(const char* messageId, char** parameters, const char* catalogue, int display,
                 int parameterCount, int newline) {
  return ShowMessage(messageId, parameters, catalogue, display != 0, parameterCount, newline == 1,
                     false);
}

char* displayCliXmlMsg(const char* messageId, char** parameters, const char* catalogue,
                       int parameterCount) {
  return ShowMessage(messageId, parameters, catalogue, true, parameterCount, true, true);
}

int translateWhitsSpace(char* text, char* out) {
  if (text == nullptr) return 0;
  const std::string done = qcl::WithWhiteSpace(text);  // never longer than text
  std::memcpy(text, done.c_str(), done.size() + 1);
  if (out != nullptr) std::memcpy(out, done.c_str(), done.size() + 1);
  return 0;
}
