// JQ_Affinity through the base services' affinity lookups, and the XSLT stub.
#include "qsoap/affinity_request.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "qbscore/aff1.h"
#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qfn/xml_text.h"
#include "qsoap/http_request.h"

namespace {

// The element's value, when the document has the element with one.
bool Value(QOP_XML* document, const char* tag, std::string* out) {
  char* text = nullptr;
  uint32_t length = 0;
  // An element that is present but empty is refused like a missing one, and *out then keeps what
  // it held.
  if (document->getElementValue(tag, &text, &length, nullptr) != QOP_XML_OK || text == nullptr ||
      length == 0)
    return false;
  out->assign(text, length);
  return true;
}

// The room is the size of the fixed array behind value: strnlen stops there, so an array filled to
// its last byte without a terminator is still read within its bounds. Only the value is escaped;
// the tag is written as given.
void Field(std::string* out, const char* tag, const char* value, size_t room) {
  *out += "<";
  *out += tag;
  *out += ">";
  qfn::AppendXmlEscaped(*out, std::string(value, strnlen(value, room)), qfn::kXmlControls);
  *out += "</";
  *out += tag;
  *out += ">";
}

}  // namespace

WSQL_AffinityRequest::WSQL_AffinityRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document)
    : hub_(hub), http_(http), document_(document) {}

int WSQL_AffinityRequest::processRequest() {
  int status = parseXML();
  if (status == 0) status = processResults();
  return status;
}

// The order decides when several elements are present: id wins over product, and product over
// text. A request with both id and text is looked up by id alone.
int WSQL_AffinityRequest::parseXML() {
  if (document_->getElementPresent("id") == QOP_XML_OK) return processID();
  if (document_->getElementPresent("product") == QOP_XML_OK) return processProduct();
  if (document_->getElementPresent("text") == QOP_XML_OK) return processText();
  http_->setRequestError(1, "Specify id, product, or text", nullptr, 2);
  return 2;
}

int WSQL_AffinityRequest::processID() {
  RAS1_DECLARE("QOP");
  hasId_ = Value(document_, "id", &id_);
  if (!hasId_) {
    http_->setRequestError(1, "Unable to retrieve id.", nullptr, 2);
    return 2;
  }
  RAS1_TRACE(RAS1_DETAIL, "JQ_Affinity - Retrieving affinity for id =  %s", id_.c_str());
  char* match = nullptr;
  // Without a match attribute subset_ keeps its value. With one, case does not count: "SUBSET"
  // asks for the whole array of entries, while another word asks for a single entry.
  if (document_->getAttribute("match", &match) == 0 && match != nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "match = %s", match);
    subset_ = strcasecmp(match, "subset") == 0;
  }
  return 0;
}

int WSQL_AffinityRequest::processProduct() {
  RAS1_DECLARE("QOP");
  hasProduct_ = Value(document_, "product", &product_);
  if (!hasProduct_) {
    http_->setRequestError(1, "Unable to retrieve product.", nullptr, 2);
    return 2;
  }
  RAS1_TRACE(RAS1_DETAIL, "JQ_Affinity - Retrieving affinity for product =  %s", product_.c_str());
  return 0;
}

int WSQL_AffinityRequest::processText() {
  RAS1_DECLARE("QOP");
  hasText_ = Value(document_, "text", &text_);
  if (!hasText_) {
    http_->setRequestError(1, "Unable to retrieve text.", nullptr, 2);
    return 2;
  }
  RAS1_TRACE(RAS1_DETAIL, "JQ_Affinity - Retrieving affinity for text =  %s", text_.c_str());
  return 0;
}

// STATIC and DYNAMIC are left out when their array starts with a zero byte; TEXT and PRODUCT are
// written even when empty, so a reader can count on both.
void WSQL_AffinityRequest::writeEntry(const AFF1_entry_t& entry, std::string* out) const {
  *out += "<AFFINITY>";
  if (entry.affinity[0] != '\0') Field(out, "STATIC", entry.affinity, sizeof entry.affinity);
  if (entry.symbol_id[0] != '\0') Field(out, "DYNAMIC", entry.symbol_id, sizeof entry.symbol_id);
  Field(out, "TEXT", entry.text, sizeof entry.text);
  Field(out, "PRODUCT", entry.product, sizeof entry.product);
  *out += "</AFFINITY>\n";
}

int WSQL_AffinityRequest::processResults() {
  RAS1_DECLARE("QOP");
  std::string out = "\n<DATA>\n";
  uint32_t status = 0;
  auto many = [&](int32_t kind, const std::string& key) {
    AFF1_entry_array_t* array = nullptr;
    status = AFF1_GetEntries(kind, key.data(), static_cast<uint32_t>(key.size()), &array);
    if (status == 0 && array != nullptr)
      for (uint16_t i = 0; i < array->count; ++i) writeEntry(array->entry[i], &out);
    // Freed on its own test, apart from the status, so an array handed back along with an error is
    // not leaked. The entries are written out before this, as writeEntry reads them in place.
    if (array != nullptr) AFF1_FreeEntryArray(array);
  };
  auto one = [&](int32_t kind, const std::string& key) {
    AFF1_entry_t entry{};
    status = AFF1_GetEntry(kind, key.data(), static_cast<uint32_t>(key.size()), &entry);
    if (status == 0) writeEntry(entry, &out);
  };
  if (hasId_) {
    RAS1_TRACE(RAS1_DETAIL, "JQ_Affinity - Retrieving data for id = %s", id_.c_str());
    subset_ ? many(AFF1_KEY_AFFINITY, id_) : one(AFF1_KEY_AFFINITY, id_);
  } else if (hasProduct_ && !hasText_) {
    RAS1_TRACE(RAS1_DETAIL, "JQ_Affinity - Retrieving data for product = %s", product_.c_str());
    many(AFF1_KEY_PRODUCT, product_);
  } else if (hasText_ && !hasProduct_) {
    RAS1_TRACE(RAS1_DETAIL, "JQ_Affinity - Retrieving data for text = %s", text_.c_str());
    one(AFF1_KEY_TEXT, text_);
  } else {
    http_->setRequestError(1, "Too many operations specified.", nullptr, 1);
    return 1;
  }
  // Text reaches the response only after a lookup that worked: on failure the opening DATA tag
  // gathered in out is dropped with it, and no half document is sent.
  if (status != 0) return static_cast<int>(status);
  out += "</DATA>\n";
  http_->appendText(out.c_str());
  return 0;
}

// No output is produced: the result is 10 for any input and both output pointers stay unset, so a
// caller must not read them after the call.
int WSQL_XSLT::transformObject(const char*, uint32_t, const char*, char**, uint32_t*) { return 10; }
