// The file-driven requests that collect an output: the common parameters (a style sheet,
// and prefix and suffix files of the engine directory), then a fixed run of stages over
// the request elements of the document. Each request element's first child is one
// sub-request (JQ_Get, JQ_Redirect, attach, insert or execute) whose output is appended,
// inside an XML element carrying the request element's id when it has one. The export
// and e-mail requests replace single stages to send the collected output elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QOP_DOMNode;
class QOP_XML;
class WSQL_Hub;
class WSQL_HTTPRequest;

// Most characters of a sub-request id kept in its wrapper's start tag.
inline constexpr size_t WSQL_MAX_WRAPPER_ID = 116;

class WSQL_MetaRequest {
 public:
  WSQL_MetaRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document);
  virtual ~WSQL_MetaRequest() = default;
  WSQL_MetaRequest(const WSQL_MetaRequest&) = delete;
  WSQL_MetaRequest& operator=(const WSQL_MetaRequest&) = delete;

  // The stages in order, each while the status is 0: the status.
  int processRequest();

  // A file of the engine directory into *text (an absolute name, "..", a link or a FIFO
  // reads as a missing file): 0, or 1.
  static int readFile(const std::string& name, std::string* text);
  // The wrapper's start tag for a sub-request id: the id escaped as an attribute value,
  // cut at WSQL_MAX_WRAPPER_ID characters on a whole UTF-8 character.
  static std::string xmlTagHeader(std::string_view id);
  // The first request element of the document and its same-named siblings, in order.
  static std::vector<QOP_DOMNode*> requestElements(QOP_XML* document);

 protected:
  virtual int parseXML() { return 0; }
  // The prefix text appended: 0.
  virtual int setupOutput();
  // The sub-request loop: 0 (a sub-request's fault is recorded and the loop goes on).
  virtual int retrieveData();
  // The suffix appended, the response text taken as the output: 0.
  virtual int finishOutput();
  // Called before each embedded JQ_Get: 0.
  virtual int insertRequestData() { return 0; }
  virtual int processResults() = 0;

  // The value of the first element of the name in the document; false without one.
  bool elementValue(const char* tag, std::string* value) const;
  const std::string& output() const { return output_; }
  WSQL_Hub* hub() const { return hub_; }
  WSQL_HTTPRequest* http() const { return http_; }
  QOP_XML* document() const { return document_; }

 private:
  int parseCommonParms();
  int transformData();
  void runSubRequest(QOP_DOMNode* element);
  // The JQ_Get run as the same text posted alone: its status.
  int getRequest(QOP_DOMNode* element);
  int attachRequest(QOP_DOMNode* element);
  int insertRequest(QOP_DOMNode* element);

  WSQL_Hub* hub_;
  WSQL_HTTPRequest* http_;
  QOP_XML* document_;
  std::string styleSheet_;
  std::string prefix_, suffix_;
  bool hasPrefix_ = false, hasSuffix_ = false;
  std::string output_;
};
