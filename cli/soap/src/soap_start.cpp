// One posted request text from its parse to its answer: the hub (by alias, reached once),
// the credentials a validating hub needs, the method's own checks and set-ups, then the
// request that runs it, new or resumed by its handle.
#include <malloc.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client_address.h"
#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qsoap/affinity_request.h"
#include "qsoap/ds_request.h"
#include "qsoap/email_request.h"
#include "qsoap/execute_request.h"
#include "qsoap/export_request.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qsoap/route_request.h"
#include "qsoap/soap_request.h"

namespace {

constexpr uint32_t kValidatingHub = 3;
// A body from which a model of a megabyte or more may grow (an attribute costs the model
// about twenty times its text).
constexpr uint32_t kLargeEntity = 64 << 10;

void Reject(WSQL_HTTPRequest* http, const char* trace, const char* fault, int* status,
            int code = 400) {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_ERROR, "%s", trace);
  http->setRequestError(1, fault, nullptr, 0);
  *status = code;
}

// Whether the hub was contacted: located, its shared path made and what it told of itself
// known (its validate mode, and that it takes UTF-8 requests).
bool Contacted(WSQL_Hub* hub) {
  BSS1_GetLock(hub->getLock());
  const bool contacted = hub->getPathSpecification() != nullptr && hub->hasSharedPath() &&
                         hub->getValidateMode() != 0 && hub->getUTF8();
  BSS1_ReleaseLock(hub->getLock());
  return contacted;
}

void CopyCredential(char* field, const std::string& text) {
  std::memset(field, 0, WSQL_CREDENTIAL_LENGTH);
  std::memcpy(field, text.data(),
              text.size() < WSQL_CREDENTIAL_LENGTH ? text.size() : WSQL_CREDENTIAL_LENGTH);
}

// The per-method checks of step 7 (0 or 400), then the set-ups they lead to.
int CheckMethod(WSQL_HTTPRequest* http, WSQL_Hub* hub, WSQL_RequestDef* def, uint32_t code) {
  RAS1_DECLARE("QOP");
  int status = 0;
  const uint32_t flags = def->elementFlags;
  const bool isStatus = code == WSQL_METHOD_ALERT || code == WSQL_METHOD_ACKNOWLEDGE ||
                        code == WSQL_METHOD_RESET || code == WSQL_METHOD_RESURFACE;
  const bool isActivation = code == WSQL_METHOD_ACTIVATE || code == WSQL_METHOD_DEACTIVATE;
  if (code == WSQL_METHOD_ALERT && (flags & WSQL_ELEMENT_SOURCE) == 0)
    Reject(http, "Must specify an source name with JQ_Alert.",
           "Invalid or missing source name for JQ_Alert.", &status);
  if (status == 0 && isStatus && (flags & WSQL_ELEMENT_RESULTS) != 0) {
    if ((flags & WSQL_ELEMENT_TIMESTAMP) == 0)
      Reject(http, "Missing timestamp for results in JQ status method.",
             "Missing timestamp for results in JQ status method.", &status);
    else if ((flags & WSQL_ELEMENT_DATA) != 0)
      Reject(http, "Results and data cannot both be specified in JQ status method.",
             "Results and data cannot both be specified in JQ status method.", &status);
  }
  if (status == 0 && code == WSQL_METHOD_ACKNOWLEDGE && !def->expire.empty() &&
      std::atoi(def->expire.c_str()) < 1)
    Reject(http, "Invalid JQ_Alert expire value.", "Invalid JQ_Alert expire value.", &status);
  if (status == 0 && (isStatus || isActivation)) {
    if ((flags & WSQL_ELEMENT_NAME) == 0)
      Reject(http, "Must specify an object name with JQ status method.",
             "Invalid or missing object name.", &status);
    else if (isActivation && (flags & WSQL_ELEMENT_TYPE) == 0)
      Reject(http, "Must specify an object type with JQ Activation method.",
             "Invalid or missing object name.", &status);
    if (status == 0) status = WSQL_SetupMethodDefaults(http, hub, def, WSQL_DEFAULTS_SIZE, code);
    return status;
  }
  if (status != 0) return status;
  if (code == WSQL_METHOD_JQGET) return WSQL_SetupGetMethod(http, def);
  if (code == WSQL_METHOD_WTO) {
    if ((flags & WSQL_ELEMENT_DATA) == 0) {
      Reject(http, "Must specify data for JQ WTO method", "Must specify data for JQ WTO method",
             &status);
      return status;
    }
    return WSQL_SetupMethodDefaults(http, hub, def, WSQL_DEFAULTS_SIZE, code);
  }
  if (code == WSQL_METHOD_THRESHOLDS) {
    const char* message = nullptr;
    if ((flags & WSQL_ELEMENT_TARGET) == 0) {
      message = "Must specify a target with JQ Thresholds method";
    } else if ((flags & WSQL_ELEMENT_OVERRIDES) == 0) {
      if ((flags & WSQL_ELEMENT_NAME) == 0)
        message = "Must specify a situation name with JQ Thresholds method";
      else if ((flags & WSQL_ELEMENT_THRESHOLD_NAME) == 0 ||
               (flags & WSQL_ELEMENT_THRESHOLD_VALUE) == 0)
        message = "Must specify Threshold Name/Value with JQ Thresholds method.";
      else if ((flags & WSQL_ELEMENT_KEY_NAME) != 0 && (flags & WSQL_ELEMENT_KEY_VALUE) == 0)
        message = "Must specify a key value with key name for JQ Thresholds method";
      else if ((flags & WSQL_ELEMENT_KEY_VALUE) != 0 && (flags & WSQL_ELEMENT_KEY_NAME) == 0)
        message = "Must specify a key name with key value for JQ Thresholds method";
    }
    if (message != nullptr) {
      RAS1_TRACE(RAS1_ERROR, "JQ Thresholds method Error Http Status %d: '%s'", 400, message);
      http->setRequestError(1, message, nullptr, 0);
      return 400;
    }
    return WSQL_SetupMethodDefaults(http, hub, def, WSQL_DEFAULTS_SIZE, code);
  }
  return 0;
}

// The file-driven methods that write a file (JQ_Export), forward the call (JQ_Redirect) or
// send mail (JQ_EMail) change what the engine's host holds or does, as an update of the
// hub does: they need update access, and a client from another network needs it through a
// logon the hub validated. A caller on loopback or in QOP_UPDATE_CLIENTS is local
// administration, as for the hub list.
constexpr uint32_t kUpdatingFileMethods =
    WSQL_METHOD_EXPORT | WSQL_METHOD_REDIRECT | WSQL_METHOD_EMAIL;

// Against a hub that validates user ids a file-driven method runs only after the caller's
// own logon succeeded; one that updates needs update access besides. 0, or the status of
// the fault recorded.
int CheckFileDrivenCaller(WSQL_HTTPRequest* http, WSQL_Hub* hub, const WSQL_RequestDef* def) {
  RAS1_DECLARE("QOP");
  const bool validated = hub->getValidateMode() == kValidatingHub;
  if (validated) {
    DS_SQLRequest logon(hub, "");
    char* area = logon.getLoginInfo();
    CopyCredential(area, def->userId);
    CopyCredential(area + WSQL_CREDENTIAL_LENGTH, def->password);
    CopyCredential(area + 2 * WSQL_CREDENTIAL_LENGTH, def->clientHost);
    const int status = logon.login(1);
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "File method logon for %s refused, status %d", def->userId.c_str(),
                 status);
      http->setRequestError(1, "MALVO logon validation failed.", def->userId.c_str(), status);
      return 401;
    }
  }
  if ((def->sql.method & kUpdatingFileMethods) == 0) return 0;
  const char* client = http->getClient() != nullptr ? http->getClient() : "";
  const bool local = wsql::IsUpdateClient(client);
  if ((validated || local) && hub->verifyUser(def->userId.c_str(), client) == WSQL_UPDATE_ACCESS)
    return 0;
  RAS1_TRACE(RAS1_ERROR, "File method for %s from %s refused: no update access",
             def->userId.c_str(), client);
  http->setRequestError(1, "Hub User Access List Validation Failed.", nullptr, 0);
  return 6;
}

int RunFileDriven(WSQL_HTTPRequest* http, WSQL_Hub* hub, WSQL_RequestDef* def, QOP_XML* document) {
  if (int refused = CheckFileDrivenCaller(http, hub, def); refused != 0) return refused;
  if ((def->sql.method & WSQL_METHOD_AFFINITY) != 0)
    return WSQL_AffinityRequest(hub, http, document).processRequest();
  if ((def->sql.method & WSQL_METHOD_EXECUTE) != 0)
    return WSQL_ExecuteRequest(hub, http, document).processRequest();
  if ((def->sql.method & WSQL_METHOD_REDIRECT) != 0)
    return WSQL_RouteRequest(hub, http, document).processRequest();
  if ((def->sql.method & WSQL_METHOD_EXPORT) != 0)
    return WSQL_ExportRequest(hub, http, document).processRequest();
  return WSQL_EMailRequest(hub, http, document).processRequest();
}

int RunRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub, WSQL_RequestDef* def, const char* action) {
  RAS1_DECLARE("QOP");
  const uint32_t method = def->sql.method;
  int status = 0;
  if ((method & WSQL_METHOD_CODE_MASK & ~WSQL_METHOD_ACTION) != WSQL_METHOD_SQL &&
      def->sql.table.empty()) {
    Reject(http, "Must specify a table with request.",
           "Invalid or missing object or table in request string.", &status);
    return status;
  }
  const bool fromElement = (method & WSQL_METHOD_ACTION) != 0;
  bool actionOk = action != nullptr && *action != '\0';
  if (actionOk && fromElement)
    actionOk = std::strcmp(action, "start") == 0 || std::strcmp(action, "insert") == 0 ||
               std::strcmp(action, "delete") == 0 || std::strcmp(action, "events") == 0;
  if (!actionOk) {
    Reject(http, "Must specify a valid action with request.",
           "Invalid or missing action in query string.", &status);
    return status;
  }
  WSQL_RequestRegistry& registry = WSQL_RequestRegistry::engine();
  if (!def->handle.empty()) {
    int locateStatus = 0;
    auto* found = static_cast<WSQL_Request*>(registry.locateRequest(
        static_cast<uint32_t>(std::strtoul(def->handle.c_str(), nullptr, 10)), def->userId.c_str(),
        def->clientHost.c_str(), http, &locateStatus));
    if (found != nullptr) {
      if ((found->getFlags() & WSQL_FLAG_INPUT) != 0) {
        if (def->sql.values.empty() && def->sql.filters.empty())
          http->setRequestError(1, "Invalid or missing updates to resume request.", nullptr, 0);
        else
          status = found->buildInput(def);
      }
      if (status == 0) status = found->Fetch(action, 1);
      if (status == 0) status = found->Process(action);
      found->release();
      return status;
    }
    if (locateStatus != 0) return locateStatus;
  }
  auto request = std::make_unique<WSQL_Request>(hub, http, registry);
  status = request->InitReq(def, action);
  if (status == 0) status = request->Start();
  if (status == 0) status = request->Fetch(action, 1);
  if (status == 0) status = request->Process(action);
  if (!request->isPersistent() || status != 0) {
    request->Done(status);
  } else {
    request->release();
    request.release();  // the registry keeps it for later handles
  }
  return status;
}

}  // namespace

int WSQL_StartSoapRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub, const char** text,
                          uint32_t* length, WSQL_RequestDef* def, const char** action) {
  RAS1_DECLARE("QOP");
  auto document = std::make_unique<QOP_XML>();
  const char* client = http->getClient();
  if (client != nullptr) {
    const char* colon = std::strchr(client, ':');
    if (colon != nullptr) {
      const size_t size = static_cast<size_t>(colon - client);
      def->clientHost.assign(client, size < WSQL_CREDENTIAL_LENGTH ? size : WSQL_CREDENTIAL_LENGTH);
    }
  }
  const char* defaultAction = nullptr;
  if (action == nullptr) action = &defaultAction;
  int status = WSQL_ParseSoapRequest(http, hub, text, length, def, action, document.get());
  if (status == 0 && !def->hubAlias.empty()) {
    hub = startServerThread(def->hubAlias.c_str());
    if (hub == nullptr) {
      http->setRequestError(1, "Invalid Hub Alias.", nullptr, 0);
      status = 400;
    }
  }
  // The hub's validate mode is learned when its shared path is made: the login makes it
  // (locating the hub when its path text is not known yet). Once the hub is contacted a
  // login would only set the shared path's code page again, a call to the hub for nothing.
  if (status == 0 && hub != nullptr && !Contacted(hub)) {
    DS_SQLRequest contact(hub, "");
    contact.setUseSharedPath();
    const int result = contact.login();
    if (result != 0) {
      if (result == DS_STATUS_NO_UTF8 && !hub->getUTF8())
        http->setRequestError(1, "HUB Version is incompatible.", hub->getMalvoName(), result);
      else
        http->setRequestError(1, "Unable to contact MALVO server.", hub->getMalvoName(), result);
      status = 400;
    }
  }
  const uint32_t code = def->sql.method & WSQL_METHOD_CODE_MASK;
  if (status == 0 && code == 0)
    Reject(http, "Must specify a valid JQ method in request.",
           "Invalid or missing JQ method in string.", &status);
  bool checked = false;
  if (status == 0 && hub != nullptr && hub->getValidateMode() == kValidatingHub &&
      (def->elementFlags & (WSQL_ELEMENT_USERID | WSQL_ELEMENT_PASSWORD)) == 0) {
    Reject(http, "Must specify a Userid or Password for MALVO validation.",
           "Missing Userid or Password for MALVO validation.", &status, 401);
    checked = true;
  }
  if (status == 0 && !checked &&
      ((code & WSQL_METHOD_ACTION) == 0 || (code & WSQL_METHOD_JQGET) != 0))
    status = CheckMethod(http, hub, def, code & ~WSQL_METHOD_ACTION);
  if (status == 0) {
    if ((def->sql.method & WSQL_METHODS_FILE_DRIVEN) != 0)
      status = RunFileDriven(http, hub, def, document.get());
    else
      status = RunRequest(http, hub, def, *action);
  }
  if (status != 0 && !http->hasRequestError()) {
    char message[64];
    std::snprintf(message, sizeof message, "Unable to start request (%d)", status);
    RAS1_TRACE(RAS1_ERROR, "%s", message);
    http->setRequestError(0, message, nullptr, status);
  }
  return status;
}

int WSQL_ParsePostRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub) {
  RAS1_DECLARE("QOP");
  http->dump();
  char* entity = nullptr;
  uint32_t length = 0;
  const QWB1_stc_t read = http->readClient(&entity, &length);
  const uint32_t received = length;
  int status = 0;
  if (read != QWB1_STC_OK) {
    RAS1_TRACE(RAS1_ERROR, "Unable to read client data. status %d.", static_cast<int>(read));
    http->setRequestError(0, "Unable to extract client data from posted request.", nullptr,
                          static_cast<int32_t>(read));
    status = static_cast<int>(read);
  } else {
    WSQL_RequestDef definition;
    const char* action = nullptr;
    const char* text = entity != nullptr ? entity : "";
    status = WSQL_StartSoapRequest(http, hub, &text, &length, &definition, &action);
    // The caller's password leaves no copy behind.
    explicit_bzero(definition.password.data(), definition.password.size());
  }
  http->WriteSoapResponse();
  WSQL_FreeEntity(entity);
  // What a large body's document model took was freed in pieces the allocator would keep
  // for the process: it goes back to the system.
  if (received >= kLargeEntity) malloc_trim(0);
  return status;
}
