// JQ_Execute: the request text of a file of the engine directory (named by the filename
// element) run as one more SOAP request on the same HTTP request. The file is opened only
// below the engine directory (no absolute name, no "..", no link, no FIFO or device);
// execute files nest at most 8 deep.
#pragma once

class QOP_XML;
class WSQL_Hub;
class WSQL_HTTPRequest;

inline constexpr int WSQL_MAX_EXECUTE_DEPTH = 8;

class WSQL_ExecuteRequest {
 public:
  WSQL_ExecuteRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document);
  // parseXML, then executeRequest: 0 or a status.
  int processRequest();
  // 0 when the document holds a filename element (made current), else 5.
  int parseXML();
  // The current element's value as the file name, its text run: the nested request's
  // status, or 5.
  int executeRequest();

 private:
  WSQL_Hub* hub_;
  WSQL_HTTPRequest* http_;
  QOP_XML* document_;
};
