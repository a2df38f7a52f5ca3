// The online translations: affinity requests to the hub, their answers read with the
// document model.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "hub_url.h"
#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/hub_failure.h"
#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qfn/xml_text.h"
#include "qop/qop1.h"

namespace {

// What a list receives from a row: one element, or STATIC and then DYNAMIC when the row
// has no STATIC.
enum class Field { kText, kProduct, kAffinity };

// The server fault the engine answers a single-entry lookup with when it finds nothing.
constexpr const char* kEngineFoundNothing = "Unable to start request (5)";

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

bool Value(QOP_XML& document, QOP_DOMNode* row, const char* tag, std::string* value) {
  char* text = nullptr;
  uint32_t length = 0;
  if (document.getElementValue(tag, &text, &length, nullptr, row) != QOP_XML_OK ||
      text == nullptr || length == 0)
    return false;
  value->assign(text, length);
  return true;
}

void Collect(QOP_XML& document, QOP_DOMNode* row, Field field, std::vector<std::string>* list) {
  if (list == nullptr) return;
  std::string value;
  bool found = false;
  switch (field) {
    case Field::kText:
      found = Value(document, row, "TEXT", &value);
      break;
    case Field::kProduct:
      found = Value(document, row, "PRODUCT", &value);
      break;
    case Field::kAffinity:
      found = Value(document, row, "STATIC", &value) || Value(document, row, "DYNAMIC", &value);
      break;
  }
  if (found) list->push_back(std::move(value));
}

int AskHub(const QCL_Connection* connection, const std::string& body, Field first,
           std::vector<std::string>* firstList, Field second, std::vector<std::string>* secondList,
           std::string* failure) {
  RAS1_DECLARE("QCL");
  if (connection == nullptr) return 1;
  const std::string url = qcl::HubUrl(*connection);
  char* answer = nullptr;
  int unused = 0;
  const int status = QOP1_HTTPRequest(url.c_str(), body.c_str(), static_cast<uint32_t>(body.size()),
                                      &answer, &unused, &connection->httpOptions);
  std::unique_ptr<char, FreeText> owned(answer);
  // A failed request, a fault and an answer that is no XML tell nothing of the key, but
  // for the engine's own way of saying it holds no entry for a key: the lookup's status 5
  // as a server fault. A fault that blames the request (the logon, say) is a refusal.
  const std::string reason = qcl::HubFailureReason(connection, status, answer);
  if (!reason.empty()) {
    const auto fault = status == 0 ? qcl::HubFault(answer) : std::nullopt;
    if (fault && !fault->client && fault->text == kEngineFoundNothing) return 1;
    RAS1_TRACE(RAS1_ERROR, "affinity request to %s failed: %s", url.c_str(), reason.c_str());
    if (failure != nullptr) *failure = fault && fault->client ? fault->text : reason;
    if (status != 0) return status;
    return fault && fault->client ? QCL_HUB_REFUSED : QCL_AFFINITY_HUB_FAILED;
  }
  QOP_XML document;
  if (document.parseMessage(answer, static_cast<int>(std::strlen(answer))) != QOP_XML_OK)
    return QCL_AFFINITY_HUB_FAILED;
  int32_t count = 0;
  if (document.getArray("AFFINITY", &count) != QOP_XML_OK || count == 0 ||
      document.getCursor() == nullptr)
    return 1;
  QOP_DOMNode* holder = document.getCursor()->getParentNode();
  if (holder == nullptr) {
    // The AFFINITY element is the document element: it is the only row.
    Collect(document, document.getCursor(), first, firstList);
    Collect(document, document.getCursor(), second, secondList);
    return 0;
  }
  for (QOP_DOMNode* row = holder->getFirstChild(); row != nullptr; row = holder->getNextChild()) {
    Collect(document, row, first, firstList);
    Collect(document, row, second, secondList);
  }
  return 0;
}

// The key as character data of the request, so that no code or text changes the request.
std::string Body(const char* open, const char* key, const char* close) {
  return std::string(open) + qfn::XmlEscaped(key != nullptr ? key : "", qfn::kXmlControls) + close;
}

}  // namespace

int getTextfrmPcode(const QCL_Connection* connection, const char* productCode,
                    std::vector<std::string>* texts, std::vector<std::string>* affinities,
                    std::string* failure) {
  return AskHub(connection, Body("<JQ_Affinity><product>", productCode, "</product></JQ_Affinity>"),
                Field::kText, texts, Field::kAffinity, affinities, failure);
}

int getPcodefrmAff(const QCL_Connection* connection, const char* affinity,
                   std::vector<std::string>* texts, std::vector<std::string>* products,
                   std::string* failure) {
  return AskHub(connection,
                Body("<JQ_Affinity><id match='subset'>", affinity, "</id></JQ_Affinity>"),
                Field::kText, texts, Field::kProduct, products, failure);
}

int getAfffrmText(const QCL_Connection* connection, const char* text,
                  std::vector<std::string>* affinities, std::vector<std::string>* products,
                  std::string* failure) {
  return AskHub(connection, Body("<JQ_Affinity><text>", text, "</text></JQ_Affinity>"),
                Field::kAffinity, affinities, Field::kProduct, products, failure);
}
