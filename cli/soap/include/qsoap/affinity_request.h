// JQ_Affinity: affinity entries by affinity identifier (with match="subset" every entry
// it holds as a subset), product code or text from the base services' affinity tables,
// written as AFFINITY elements inside one DATA element. And the engine's XSLT
// transformer, which has no transformation engine in this build: every transformation
// answers status 10.
#pragma once

#include <cstdint>
#include <string>

class QOP_XML;
class WSQL_Hub;
class WSQL_HTTPRequest;
struct AFF1_entry_t;

class WSQL_AffinityRequest {
 public:
  WSQL_AffinityRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document);
  // parseXML, then processResults: 0 or a status.
  int processRequest();
  // The first of id, product and text the document holds: 0, or 2 without any.
  int parseXML();
  int processID();
  int processProduct();
  int processText();
  // The lookup written: 0, its status (5 none found, 1 bad arguments), or 1 when no
  // parameter is set.
  int processResults();

 private:
  void writeEntry(const AFF1_entry_t& entry, std::string* out) const;

  WSQL_Hub* hub_;
  WSQL_HTTPRequest* http_;
  QOP_XML* document_;
  std::string id_, product_, text_;
  bool hasId_ = false, hasProduct_ = false, hasText_ = false;
  bool subset_ = false;
};

class WSQL_XSLT {
 public:
  static int initOnce() { return 0; }
  // 10 always; the outputs are not written.
  int transformObject(const char* text, uint32_t length, const char* styleSheet, char** out,
                      uint32_t* outLength);
};
