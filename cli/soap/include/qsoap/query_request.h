// Query-string requests: a GET whose query begins "action" picks its handler from the
// action table; "start", "insert", "delete", "update" and "events" describe a request in
// query parameters, run as a web-services request answered with its REQUEST document.
#pragma once

#include "qsoap/web_request.h"

class WSQL_Hub;
class WSQL_HTTPRequest;

// The handler's status, or 0 after the 400 page of a missing or unknown action.
int WSQL_ParseRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub);
// 0, or the status of the failed step (1 for bad parameters) after the
// "Unable to start request." page.
int WSQL_StartRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub);

// "login": the user id and password (no other parameter) logged on to the hub, then the
// page served; a refusal gets the 401 page. 1 without writing for missing or extra ones.
int WSQL_Malvo_Login(WSQL_HTTPRequest* http, WSQL_Hub* hub);
// "addhub" and "delhub": the hub list edited and the page served, for a client on loopback
// or in QOP_UPDATE_CLIENTS with well-formed values; else the "Unable to start request."
// page (status 1) and nothing changes.
int WSQL_AddHub(WSQL_HTTPRequest* http, WSQL_Hub* hub);
int WSQL_DelHub(WSQL_HTTPRequest* http, WSQL_Hub* hub);

namespace wsql {
// The request's parameters (split already) into the definition, in their order: 0, or 1
// at the first refused parameter.
int ReadQueryRequest(WSQL_HTTPRequest* http, WSQL_RequestDef* definition);
}  // namespace wsql
