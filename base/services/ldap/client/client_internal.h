// Records of the LDAP client: handle, messages, connections and requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "ber/ber_internal.h"
#include "client/debug.h"
#include "qbscore/ldap.h"

namespace qbscore {

// The two links are independent, so one message can sit in a list through lm_next and at the same
// time lead a list of its own through lm_chain.
struct LDAPMessage {
  int32_t lm_msgid;
  int32_t lm_msgtype;
  BerElement* lm_ber;
  LDAPMessage* lm_chain;
  LDAPMessage* lm_next;
};

struct LDAPServer {
  char* srv_host;
  char* srv_dn;
  int32_t srv_port;
  LDAPServer* srv_next;
};

// lc_refcount is a plain integer, not an atomic, so threads that share a connection need a lock
// around changes to it.
struct LDAPConn {
  Sockbuf* lc_sockbuf;
  void* lc_pblock;
  int32_t lc_refcount;
  time_t lc_lastused;
  int32_t lc_status;
  LDAPServer* lc_server;
  char* lc_krb_instance;
  LDAPConn* lc_next;
  char* lc_peer_host;
};

// These are states, not bits: kConnConnected is 3, which equals kConnNeedSocket | kConnConnecting,
// so compare them with == and do not mask them. Numbering from 1 keeps a zeroed record out of all
// three states.
inline constexpr int kConnNeedSocket = 1;
inline constexpr int kConnConnecting = 2;
inline constexpr int kConnConnected = 3;

struct LDAPChasedEntry {
  LDAPChasedEntry* entry_next;
  LDAPURLDesc* entry_url;
  // Zero is the untried state, so an entry that starts zeroed needs no further setup here.
  int32_t entry_state;  // 0 not tried, 1 sent, 2 failed
};

// Two levels of list: chased_next leads to the next group and chased_entries to the URLs inside
// this one. State is kept per entry, so one URL can be marked failed while the next is still
// untried.
struct LDAPChased {
  LDAPChased* chased_next;
  LDAPChasedEntry* chased_entries;
  int32_t chased_msgid;
  char* chased_first_url;
};

// Each flag is a bit of its own, so one request can carry several: kReqInProgress |
// kReqResultReceived is 0x21. Set with |= and clear with &= ~flag, since a plain assignment drops
// the others.
inline constexpr int kReqInProgress = 0x01;
inline constexpr int kReqChasingRefs = 0x02;
inline constexpr int kReqNotConnected = 0x04;
inline constexpr int kReqWriting = 0x08;
inline constexpr int kReqAutomaticBind = 0x10;
inline constexpr int kReqResultReceived = 0x20;

// Linked in two ways: req_prev and req_next form a flat list, req_parent and req_child a tree.
// Taking a request out means mending both kinds of link before its memory goes, or a neighbour
// keeps a dangling pointer.
struct LDAPRequest {
  int32_t req_msgid;
  int32_t req_flags;
  int32_t req_outref_count;
  int32_t req_origid;
  int32_t req_parent_count;
  int32_t req_res_msgtype;
  int32_t req_res_errno;
  char* req_res_error;
  char* req_res_matched;
  BerElement* req_ber;
  LDAPConn* req_conn;
  LDAPChased* req_chased;
  char* req_unfollowed;
  LDAPRequest* req_parent;
  LDAPRequest* req_child;
  LDAPRequest* req_prev;
  LDAPRequest* req_next;
};

// The limit is on how many descriptors a set holds, not on how large their numbers are. An add has
// to compare count with it first: at count 64 the next slot, fds[64], lies past the end of the
// array.
inline constexpr int kSelectMax = 64;
struct SocketSet {
  int count;
  int fds[kSelectMax];
};
// Wanted and ready sockets have separate sets, so recording what is ready need not overwrite what
// was asked for. A set takes 65 four-byte integers, 260 bytes, and the six together 1560.
struct SelectInfo {
  SocketSet want_read, want_write, want_except;
  SocketSet got_read, got_write, got_except;
};

// Declared without a body: code that sees just this declaration can hold a pointer to one but
// cannot create or copy it. Release goes through deleteWdxEnvRef.
struct WdxEnvRef;

// The atomic member makes a handle impossible to copy, so functions take it by pointer.
struct LDAP {
  // Room for eight characters and a terminator.
  char ld_eyecatcher[9];
  Sockbuf* ld_sb;
  char* ld_host;
  char* ld_saslmech;
  int32_t ld_bindkind;
  int32_t ld_credlen;
  char* ld_cred;
  int32_t ld_connected;
  int32_t ld_utf8;
  // Below 3, verify_and_set_request_controls refuses a request whose control lists are not empty.
  int32_t ld_version;
  uint8_t ld_lberoptions;
  int32_t ld_deref;
  int32_t ld_timelimit;
  int32_t ld_sizelimit;
  void* ld_filtd;
  char* ld_ufnprefix;
  // The last result: entry walks and option calls set it without the handle lock, so
  // threads sharing a handle meet here.
  std::atomic<int32_t> ld_errno;
  char* ld_error;
  // Defaults for requests that bring no list of their own. verify_and_set_request_controls hands
  // out these very pointers, not copies, so its caller must not free them, and they must stay
  // alive while a request still reads them.
  LDAPControl** ld_servercontrols;
  LDAPControl** ld_clientcontrols;
  char* ld_matched;
  int32_t ld_msgid;
  LDAPRequest* ld_requests;
  LDAPMessage* ld_responses;
  int32_t* ld_abandoned;
  int32_t ld_refhoplimit;
  int32_t ld_options;
  char* ld_defhost;
  int32_t ld_defport;
  LDAPConn* ld_defconn;
  LDAPConn* ld_conns;
  void* ld_pendingpblock;
  SelectInfo* ld_selectinfo;
  LDAP_REBINDPROC_CALLBACK ld_rebindproc;
  int32_t ld_ssltimeout;
  char* ssl_cipher;
  char* ld_certlabel;
  int32_t sslInUse;
  WdxEnvRef* ld_sslenv;
  int32_t ld_flag52;
  int32_t extError;
  int32_t ld_pluginlevel;
  std::mutex* ld_lock;
  int32_t ld_pluginstatus;
  int32_t ld_pluginbind;
  std::recursive_mutex* ld_resultmutex;  // a referral bind may wait inside a wait
  // A plain mutex, unlike ld_resultmutex: a thread that already holds it must not lock it again.
  std::mutex* ld_requestmutex;
  // Owned by the handle. ldap_set_response_controls frees the old list on each call, so a pointer
  // read from here does not last; ldap_get_response_controls gives out a copy instead.
  LDAPControl** ld_respcontrols;
};

// Single bits, so both fit in one integer: 0x02 | 0x04 is 0x06.
inline constexpr int kOptReferrals = 0x02;
inline constexpr int kOptRestart = 0x04;

// Handle lock pattern helpers.
int handle_lock(LDAP* ld);  // 0, or 82 with ld_errno 129
// Call it only after handle_lock returned 0, as ldap_get_response_controls does.
void handle_unlock(LDAP* ld);

// Handle (handle.cpp).
int open_default_connection(LDAP* ld);
int open_ldap_connection(LDAP* ld, Sockbuf* sb, const char* hosts, int defport, char** krb_instance, int async);
LDAP* ldap_default_handle();
char* auto_server_locate(int ssl);

// Requests and connections (request.cpp).
BerElement* alloc_ber_with_options(LDAP* ld);
int send_initial_request(LDAP* ld, int msgtype, const char* dn, BerElement* ber);
int send_server_request(LDAP* ld, BerElement* ber, int msgid, LDAPRequest* parent, LDAPServer* srvlist, LDAPConn* lc,
                        int bind);
int flush_request(LDAP* ld, LDAPRequest* lr);
LDAPConn* new_connection(LDAP* ld, LDAPServer** srvlistp, int use_ldsb, int connect);
LDAPConn* find_connection(LDAP* ld, LDAPServer* srv, int any);
void use_connection(LDAP* ld, LDAPConn* lc);
int bind_connection(LDAP* ld, LDAPConn* lc, int bind);
void free_connection(LDAP* ld, LDAPConn* lc, int force, int unbind);
void free_request(LDAP* ld, LDAPRequest* lr);
void release_server_list(LDAPServer* srv);
LDAPRequest* lookup_request(LDAP* ld, int msgid);
LDAPRequest* walk_next_request(LDAPRequest* lr);
void dump_connections(LDAP* ld, LDAPConn* lc, int all);
void dump_requests(LDAP* ld);

// Results (result.cpp).
int ldap_result_direct(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result);
int ldap_abandoned(LDAP* ld, int msgid);
int ldap_forget_abandoned(LDAP* ld, int msgid);
int ldap_result2error_direct(LDAP* ld, LDAPMessage* res, int freeit);
int ldap_parse_sasl_bind_result_direct(LDAP* ld, LDAPMessage* res, berval** servercreds, int freeit);
int ldap_parse_extended_result_direct(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit);

// Binds (bind.cpp).
int ldap_simple_bind_direct(LDAP* ld, const char* dn, const char* passwd);
int ldap_simple_bind_s_direct(LDAP* ld, const char* dn, const char* passwd);
int send_unbind(LDAP* ld, Sockbuf* sb);
int ldap_ld_free(LDAP* ld, int close);
int ldap_sasl_bind_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                          LDAPControl** serverctrls, LDAPControl** clientctrls, int* msgidp);
int ldap_sasl_bind_s_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                            LDAPControl** serverctrls, LDAPControl** clientctrls, berval** servercredp);

// Search (search.cpp).
int ldap_search_direct(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly);

// Controls (controls.cpp).
int controls_have_critical(LDAPControl** list);
// Both lists are in and out: a null one is replaced by the handle's default, so the caller must go
// on with the updated pointers.
int verify_and_set_request_controls(LDAP* ld, LDAPControl*** server, LDAPControl*** client);
int ldap_set_response_controls(LDAP* ld, LDAPControl** list);
int ctrl_make(LDAPControl** out, const char* oid, ber_len_t len, const char* value, int critical);

// Abandon (abandon.cpp).
int ldap_abandon_direct(LDAP* ld, int msgid);
int do_abandon(LDAP* ld, int origid, int msgid, LDAPControl** serverctrls, LDAPControl** clientctrls);

// Referrals (referral.cpp).
int chase_referrals(LDAP* ld, LDAPRequest* lr, char** errstrp, int* hadrefp);
int chase_v3_referrals(LDAP* ld, LDAPRequest* lr, char** unfollowed, int* hadrefp, char** refs);
int chase_next_v3_referral(LDAP* ld, LDAPRequest* lr, LDAPRequest* top, LDAPChased* chased);
int add_unfollowed_referral(LDAP* ld, char** unfollowed, const char* url);
BerElement* re_encode_request(LDAP* ld, BerElement* origber, int msgid, LDAPURLDesc* srv);
void free_chased_list(LDAPChased* chased);

// Network (network.cpp).
int connect_to_host(Sockbuf* sb, const char* host, int port, int async, int* connecting);
void sockbuf_close(Sockbuf* sb);
SelectInfo* select_sets_new();
void select_sets_free(SelectInfo* si);
void select_want_read(LDAP* ld, Sockbuf* sb);
void select_want_write(LDAP* ld, Sockbuf* sb);
void select_want_except(LDAP* ld, Sockbuf* sb);
void select_forget(LDAP* ld, Sockbuf* sb);
int select_read_ready(LDAP* ld, Sockbuf* sb);
int select_write_ready(LDAP* ld, Sockbuf* sb);
int select_except_ready(LDAP* ld, Sockbuf* sb);
int do_ldap_select(LDAP* ld, struct timeval* timeout, Sockbuf* sb, int mode);

// SSL (ssl.cpp).
int open_ssl_connection(LDAP* ld, Sockbuf* sb, const char* host);
void ssl_close_direct(LDAP* ld, Sockbuf* sb);
void deleteWdxEnvRef(WdxEnvRef* ref);
int setSSLCipher(LDAP* ld, const char* cipher);
const char* ssl_environment_text(LDAP* ld, int which);
char* getSSLCertAltName(void* soc, int kind);

// Utilities.
int ldap_handle_not_utf8(LDAP* ld);
// The copy is released with free, for example in ldap_control_free. Callers such as ctrl_make read
// a null result as out of memory.
char* ldap_strdup(const char* s);
void ldap_trace_packet(const char* bytes, long length);

}  // namespace qbscore
