// QWB: the HTTP server and client of every process of the suite.
//
// A process gets its HTTP server by calling QWB1_Initialize (the RPC runtime does it at
// start-up). Components serve paths by creating server objects (QWB1_New) and services
// under them (QWB1_Register); requests reach their callback as a QWB1_session_t. Web
// requests go out through clients and activities (QWB1_NewClient, QWB1_NewActivity).
// Every call returns a QWB1_stc_t, 0 for success.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qwb/status.h"

// ---- Codes of the protocol tables -------------------------------------------------------

typedef uint32_t QWB1_hdr_t;  // header code: row of the header table

inline constexpr uint32_t QWB1_METHOD_GET = 0;
inline constexpr uint32_t QWB1_METHOD_HEAD = 1;
inline constexpr uint32_t QWB1_METHOD_POST = 2;
inline constexpr uint32_t QWB1_METHOD_PUT = 3;
inline constexpr uint32_t QWB1_METHOD_DELETE = 4;
inline constexpr uint32_t QWB1_METHOD_TRACE = 5;
inline constexpr uint32_t QWB1_METHOD_OPTIONS = 6;
inline constexpr uint32_t QWB1_METHOD_COUNT = 7;

inline constexpr uint32_t QWB1_VERSION_09 = 0;
inline constexpr uint32_t QWB1_VERSION_10 = 1;
inline constexpr uint32_t QWB1_VERSION_11 = 2;

// Header codes the layer itself uses by number.
inline constexpr QWB1_hdr_t QWB1_HDR_UNKNOWN = 0;
inline constexpr QWB1_hdr_t QWB1_HDR_CONNECTION = 1;
inline constexpr QWB1_hdr_t QWB1_HDR_DATE = 2;
inline constexpr QWB1_hdr_t QWB1_HDR_PRAGMA = 3;
inline constexpr QWB1_hdr_t QWB1_HDR_TRANSFERENCODING = 4;
inline constexpr QWB1_hdr_t QWB1_HDR_CONTENTLENGTH = 11;
inline constexpr QWB1_hdr_t QWB1_HDR_CONTENTTYPE = 15;
inline constexpr QWB1_hdr_t QWB1_HDR_EXPIRES = 17;
inline constexpr QWB1_hdr_t QWB1_HDR_LASTMODIFIED = 18;
inline constexpr QWB1_hdr_t QWB1_HDR_AUTHORIZATION = 23;
inline constexpr QWB1_hdr_t QWB1_HDR_HOST = 25;
inline constexpr QWB1_hdr_t QWB1_HDR_PROXYAUTHORIZATION = 32;
inline constexpr QWB1_hdr_t QWB1_HDR_USERAGENT = 35;
inline constexpr QWB1_hdr_t QWB1_HDR_LOCATION = 38;
inline constexpr QWB1_hdr_t QWB1_HDR_SERVER = 42;
inline constexpr QWB1_hdr_t QWB1_HDR_WWWAUTHENTICATE = 45;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_URI = 46;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_PARAMETERS = 47;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_QUERY = 48;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_FRAGMENT = 49;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_METHOD = 50;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_VERSION = 51;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_CLIENT = 52;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_SERVER = 53;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_PATH = 54;
inline constexpr QWB1_hdr_t QWB1_HDR_COOKIE = 55;
inline constexpr QWB1_hdr_t QWB1_HDR_SETCOOKIE = 56;
inline constexpr QWB1_hdr_t QWB1_HDR_COOKIE2 = 57;
inline constexpr QWB1_hdr_t QWB1_HDR_SETCOOKIE2 = 58;
inline constexpr QWB1_hdr_t QWB1_HDR_CACHECONTROL = 59;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_RESPONSEVERSION = 60;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_RESPONSESTATUS = 61;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_RESPONSEREASON = 62;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_PROXYSCHEME = 63;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_PROXYAUTH = 64;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_PROXYPATH = 65;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_PROXYENDPOINT = 66;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_RAWURI = 67;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_SERVICE = 68;
inline constexpr QWB1_hdr_t QWB1_HDR_SYS_SERVICEPOINT = 69;
inline constexpr QWB1_hdr_t QWB1_HDR_SOAPACTION = 70;
// CIM-XML over HTTP sends its operation and export details as headers of their own.
inline constexpr QWB1_hdr_t QWB1_HDR_CIMPROTOCOLVERSION = 71;
inline constexpr QWB1_hdr_t QWB1_HDR_CIMOPERATION = 72;
inline constexpr QWB1_hdr_t QWB1_HDR_CIMMETHOD = 73;
inline constexpr QWB1_hdr_t QWB1_HDR_CIMOBJECT = 74;
inline constexpr QWB1_hdr_t QWB1_HDR_PEGASUSAUTHORIZATION = 75;
inline constexpr QWB1_hdr_t QWB1_HDR_CIMEXPORT = 76;
inline constexpr QWB1_hdr_t QWB1_HDR_COUNT = 77;

// Header classes.
inline constexpr uint32_t QWB1_HDRCLASS_GENERAL = 0;
inline constexpr uint32_t QWB1_HDRCLASS_ENTITY = 1;
inline constexpr uint32_t QWB1_HDRCLASS_REQUEST = 2;
inline constexpr uint32_t QWB1_HDRCLASS_RESPONSE = 3;
inline constexpr uint32_t QWB1_HDRCLASS_SYSTEM = 4;

// Media codes with fixed values (rows of the subtype table).
inline constexpr uint32_t QWB1_MEDIA_ANY = 0;
inline constexpr uint32_t QWB1_MEDIA_TEXT_PLAIN = 2;
inline constexpr uint32_t QWB1_MEDIA_TEXT_HTML = 6;
inline constexpr uint32_t QWB1_MEDIA_TEXT_CSS = 16;
inline constexpr uint32_t QWB1_MEDIA_TEXT_XML = 17;
inline constexpr uint32_t QWB1_MEDIA_OCTET_STREAM = 44;
inline constexpr uint32_t QWB1_MEDIA_PDF = 60;
inline constexpr uint32_t QWB1_MEDIA_ZIP = 61;
inline constexpr uint32_t QWB1_MEDIA_APPLICATION_XML = 185;
inline constexpr uint32_t QWB1_MEDIA_IMAGE_JPEG = 209;
inline constexpr uint32_t QWB1_MEDIA_IMAGE_GIF = 210;
inline constexpr uint32_t QWB1_MEDIA_IMAGE_TIFF = 213;
inline constexpr uint32_t QWB1_MEDIA_IMAGE_PNG = 219;
inline constexpr uint32_t QWB1_MEDIA_AUDIO_BASIC = 226;
inline constexpr uint32_t QWB1_MEDIA_WWW_UNKNOWN = 240;
inline constexpr uint32_t QWB1_MEDIA_FORM = 241;  // application/x-www-form-urlencoded

// Client options (client option record, scheme options).
inline constexpr uint32_t QWB1_OPTION_CLOSE = 0x1;
inline constexpr uint32_t QWB1_OPTION_MANUAL = 0x2;
inline constexpr uint32_t QWB1_OPTION_IGNCNTLEN = 0x4;
inline constexpr uint32_t QWB1_OPTION_OPTCNTLEN = 0x8;
// A response body longer than QWB_MAXRESPONSE arrives cut at that length instead of
// failing the request; QWB1_ResponseCut tells the caller it was.
inline constexpr uint32_t QWB1_OPTION_CUTATLIMIT = 0x10;

// Activity option word (QWB1_ActivityOptions).
inline constexpr uint32_t QWB1_ACTIVITY_INBOUND_BINARY = 0x1;
inline constexpr uint32_t QWB1_ACTIVITY_OUTBOUND_BINARY = 0x2;

// ---- Records ----------------------------------------------------------------------------
//
// The query records are filled only as far as the caller's length covers each field; the
// size field always reports the record's full size.

struct QWB1_implementation_t {
  uint32_t size;
  uint32_t major;
  uint32_t minor;
  char version[128];
  char level[128];
  uint32_t http_port;
  uint32_t https_port;
  uint32_t base;  // 6100
};

struct QWB1_statusinfo_t {
  uint32_t size;
  const char* name;
  uint32_t name_length;
  const char* explanation;
  uint32_t explanation_length;
  uint32_t http;
};

struct QWB1_headerinfo_t {
  uint32_t size;
  const char* name;
  uint32_t name_length;
  uint32_t header_class;
};

struct QWB1_mediainfo_t {
  uint32_t size;
  const char* type;
  uint32_t type_length;
  const char* subtype;
  uint32_t subtype_length;
  uint32_t type_code;
};

// One header of a header list; records with length 0 are skipped.
struct QWB1_header_t {
  QWB1_hdr_t code;
  uint32_t length;
  const char* value;
};

// The header store of a message, as handed to services and client callers. Read values
// with QWB1_GetHeader.
struct QWB0_store_s;
typedef struct QWB0_store_s QWB1_headers_t;

// A message handle: the address of a word holding the message record's address. The
// service request record and the client activity both begin with that word, so their
// addresses are handles.
typedef void* QWB1_handle_t;

// What a service callback receives for each request.
struct QWB1_session_t {
  void* handle;              // the message; pass the record's address as QWB1_handle_t
  QWB1_headers_t* headers;   // the request's headers
  uint32_t method;           // QWB1_METHOD_*
  uint32_t version;          // QWB1_VERSION_*
  const char* path;          // the path below the service, without its leading "/"
  uint32_t path_length;
  uint32_t entity_length;    // inbound entity length
  uint32_t entity_media;     // inbound media code
  void* user_data;           // the service's user data
  uintptr_t session_value;   // the value of the request's session, or 0
};

// A service callback: returns 0 (or a status) after responding, or a status without
// responding, in which case the error page for that status is sent.
typedef QWB1_stc_t (*QWB1_callback_t)(QWB1_session_t* request);
// Called as (root service's user data, session value) when a session ends.
typedef void (*QWB1_session_end_t)(void* user_data, uintptr_t value);

typedef uint32_t QWB1_server_t;  // server object handle

// Client option record (QWB1_ClientOptions).
struct QWB1_clientoptions_t {
  uint32_t options;
  uint32_t version;
  uint32_t proxy_length;
  char proxy[255];
  char agent[128];
  uint8_t pad;
  uint32_t timeout;
};
static_assert(sizeof(QWB1_clientoptions_t) == 400, "client option record layout");

struct QWB0_client_s;
typedef struct QWB0_client_s* QWB1_client_t;
struct QWB0_activity_s;
typedef struct QWB0_activity_s* QWB1_activity_t;

extern "C" {

// ---- Process, status and tables -------------------------------------------------------

void QWB1_Initialize(void);
// The configuration file a server reads at its start (QWB_CONFIG), as it opens it: a
// relative name is taken from the working directory.
const char* QWB1_ConfigurationFile(void);
QWB1_stc_t QWB1_QueryImplementation(uint32_t length, void* record);
QWB1_stc_t QWB1_QueryStatus(uint32_t length, void* record, QWB1_stc_t status);
QWB1_stc_t QWB1_ConvertStatus(QWB1_stc_t* status, const char* name, uint32_t length);
QWB1_stc_t QWB1_QueryHeader(uint32_t length, void* record, QWB1_hdr_t code);
QWB1_stc_t QWB1_ConvertHeader(QWB1_hdr_t* code, const char* name, uint32_t length);
QWB1_stc_t QWB1_QueryMedia(uint32_t length, void* record, uint32_t code);
QWB1_stc_t QWB1_ConvertMedia(uint32_t* code, const char* text, uint32_t length);

// The latest value of a header code in a header store (0, or QWB1_STC_HEADERNOTFOUND);
// index 1 gives the value before the latest, and so on.
QWB1_stc_t QWB1_GetHeader(const QWB1_headers_t* headers, QWB1_hdr_t code, uint32_t index,
                          const char** value, uint32_t* length);

// ---- Entities (server requests and client activities) ---------------------------------

QWB1_stc_t QWB1_CreateEntity(QWB1_handle_t handle, uint32_t media, uint32_t length);
QWB1_stc_t QWB1_OpenEntity(QWB1_handle_t handle, uint32_t* media, uint32_t* length);
QWB1_stc_t QWB1_Get(QWB1_handle_t handle, void* buffer, uint32_t* length);
QWB1_stc_t QWB1_Put(QWB1_handle_t handle, const void* data, uint32_t length);
QWB1_stc_t QWB1_Printf(QWB1_handle_t handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
QWB1_stc_t QWB1_Format(QWB1_handle_t handle, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
QWB1_stc_t QWB1_FormatHandle(QWB1_handle_t handle, struct BSS1_Format** formatter);
QWB1_stc_t QWB1_ActivityOptions(QWB1_handle_t handle, uint32_t length, const void* value,
                                void* old_value);
QWB1_stc_t QWB1_EncodeEntity(QWB1_handle_t handle, const char* name, uint32_t name_length,
                             const char* value, uint32_t value_length);
QWB1_stc_t QWB1_DecodeEntity(QWB1_handle_t handle, char* name, uint32_t* name_length,
                             char* value, uint32_t* value_length);

// ---- Servers, services, sessions --------------------------------------------------------

// max_age: 0 the process's maximum age, (uint32_t)-1 no sessions, else seconds.
QWB1_stc_t QWB1_New(QWB1_server_t* handle, const char* name, QWB1_callback_t callback,
                    void* user_data, uint32_t max_age, QWB1_session_end_t session_end);
QWB1_stc_t QWB1_Listen(QWB1_server_t handle, uint32_t threads);
QWB1_stc_t QWB1_Delete(QWB1_server_t handle);
QWB1_stc_t QWB1_Register(QWB1_server_t handle, const char* name, QWB1_callback_t callback,
                         void* user_data);
QWB1_stc_t QWB1_Publish(QWB1_server_t handle, const char* service, uint32_t ignored,
                        const char* description, uint32_t description_length);
QWB1_stc_t QWB1_PublishService(QWB1_server_t handle, const char* service, uint32_t ignored,
                               const char* description, uint32_t description_length,
                               const char* service_point, uint32_t service_point_length);
QWB1_stc_t QWB1_Response(QWB1_handle_t handle, QWB1_stc_t status, uint32_t count,
                         const QWB1_header_t* headers);
QWB1_stc_t QWB1_NewSession(QWB1_handle_t handle, uintptr_t value);
QWB1_stc_t QWB1_DeleteSession(QWB1_handle_t handle);
// From QWB1_BeginWait to QWB1_EndWait a service callback waits on something outside the
// server (a data server, an upstream): its thread leaves its place among the server's
// allowed threads to the requests queued behind it, as the proxy's waits do. Past the
// server's limit of such waits (QWB_MAXWAITING) the wait is not admitted
// (QWB1_STC_RESOURCEUNAVAILABLE) and the callback keeps its place. A wait still begun when
// the callback returns ends then; a second begin of the same request is QWB1_STC_OK.
QWB1_stc_t QWB1_BeginWait(QWB1_handle_t handle);
QWB1_stc_t QWB1_EndWait(QWB1_handle_t handle);

// ---- Client ----------------------------------------------------------------------------

QWB1_stc_t QWB1_NewClient(QWB1_client_t* handle, uint32_t version, const char* proxy,
                          uint32_t proxy_length);
QWB1_stc_t QWB1_DeleteClient(QWB1_client_t* handle);
QWB1_stc_t QWB1_ClientOptions(QWB1_client_t handle, uint32_t length, const void* record,
                              void* old_record);
QWB1_stc_t QWB1_NewActivity(QWB1_client_t client, QWB1_activity_t* activity, const char* url,
                            uint32_t url_length, uint32_t method, uint32_t count,
                            const QWB1_header_t* headers);
QWB1_stc_t QWB1_RequestActivity(QWB1_activity_t activity, QWB1_headers_t** response);
// Cuts the activity's deadline (QWB_REQUESTTIMEOUT from its creation) to at most
// milliseconds from now, for a caller that gives its whole exchange less time.
QWB1_stc_t QWB1_ActivityDeadline(QWB1_activity_t activity, uint32_t milliseconds);
// Sets the activity's deadline to milliseconds from now, in place of QWB_REQUESTTIMEOUT's,
// for a caller whose exchange is given its own time (longer or shorter).
QWB1_stc_t QWB1_ActivityTimeLimit(QWB1_activity_t activity, uint32_t milliseconds);
QWB1_stc_t QWB1_DeleteActivity(QWB1_activity_t activity);
// 1 when the last response's body was cut at QWB_MAXRESPONSE (QWB1_OPTION_CUTATLIMIT), else 0.
int QWB1_ResponseCut(QWB1_activity_t activity);

}  // extern "C"
