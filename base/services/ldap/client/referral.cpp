// Referral chasing: following URLs to other servers and re-encoding requests.
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "client/client_internal.h"

namespace qbscore {

namespace {

constexpr const char kMarker[] = "Referral:\n";
// sizeof counts the terminating zero: 11 - 1 = 10 characters, the newline included. The literal 10
// in the length checks below is this same number.
constexpr size_t kMarkerLen = sizeof kMarker - 1;

const char* scope_name(int scope) {
  switch (scope) {
    case -1: return "NONE";
    case 0: return "BASE";
    case 1: return "ONE";
    case 2: return "SUB";
    default: return "invalid scope";
  }
}

}  // namespace

// Frees each record with its entries, their parsed URLs and the saved first URL. Each next pointer
// is read before its node is freed; a null list is fine.
void free_chased_list(LDAPChased* chased) {
  while (chased) {
    LDAPChased* next = chased->chased_next;
    for (LDAPChasedEntry* e = chased->chased_entries; e;) {
      LDAPChasedEntry* en = e->entry_next;
      ldap_free_urldesc(e->entry_url);
      free(e);
      e = en;
    }
    free(chased->chased_first_url);
    free(chased);
    chased = next;
  }
}

int add_unfollowed_referral(LDAP* ld, char** unfollowed, const char* url) {
  std::string add(url);
  // A marker at the front of the new text is dropped, since the list already has one or gets one
  // below.
  if (add.size() >= 10 && add.compare(0, kMarkerLen, kMarker) == 0) add.erase(0, kMarkerLen);
  std::string text;
  if (*unfollowed == nullptr) {
    text = std::string(kMarker) + add;
  } else {
    text = *unfollowed;
    if (text.find(kMarker) != std::string::npos) {
      text += "\n" + add;
    } else {
      // Existing text without a marker is kept in front, on its own line.
      if (!text.empty()) text += "\n";
      text += std::string(kMarker) + add;
    }
  }
  char* copy = ldap_strdup(text.c_str());
  free(*unfollowed);
  *unfollowed = copy;
  if (copy == nullptr) {
    ld->ld_errno = LDAP_NO_MEMORY;
    return -1;
  }
  return 0;
}

// Handles referrals carried as lines in the error text after the marker. Each line is chased as a
// separate referral with one URL, so several requests may be sent. Returns how many were sent, or
// -1.
int chase_referrals(LDAP* ld, LDAPRequest* lr, char** errstrp, int* hadrefp) {
  ldap_debug_printf(LDBG_ERROR, "chase_referrals: *errstrp: %s\n", *errstrp ? *errstrp : "<NULL>");
  ld->ld_errno = 0;
  *hadrefp = 0;
  if (*errstrp == nullptr) return 0;
  std::string text(*errstrp);
  size_t at = std::string::npos;
  // The marker is matched in any letter case, and the first match wins.
  for (size_t i = 0; i + 10 <= text.size(); ++i) {
    if (strncasecmp(text.c_str() + i, kMarker, kMarkerLen) == 0) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return 0;
  std::string urls = text.substr(at + kMarkerLen);
  (*errstrp)[at] = '\0';
  char* unfollowed = nullptr;
  int total = 0;
  size_t pos = 0;
  while (pos <= urls.size()) {
    size_t nl = urls.find('\n', pos);
    std::string line = urls.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // After the last line pos is set past the end to stop the loop. For "a\nb" it goes 0, 2, 4,
    // and 4 is beyond the size of 3.
    pos = nl == std::string::npos ? urls.size() + 1 : nl + 1;
    if (line.empty()) continue;
    ldap_debug_printf(LDBG_ERROR, "chase_referrals: V2 Referral has been detected. ref=%s\n", line.c_str());
    char* one[2] = {const_cast<char*>(line.c_str()), nullptr};
    int had = 0;
    int n = chase_v3_referrals(ld, lr, &unfollowed, &had, one);
    // Gathered here because chase_v3_referrals resets its own flag on each call.
    if (had) *hadrefp = 1;
    if (n < 0) {
      // Leaves the loop instead of returning, so the URLs already noted as unfollowed still reach
      // the request below.
      total = -1;
      break;
    }
    total += n;
  }
  free(lr->req_res_error);
  // The request takes ownership of the new text, which is null if no URL was left unfollowed.
  lr->req_res_error = unfollowed;
  return total;
}

// Treats refs as alternatives for one referral: they are tried in order and at most one is
// followed. Returns 1 if a request was sent, 0 if none was, and -1 on failure.
int chase_v3_referrals(LDAP* ld, LDAPRequest* lr, char** unfollowed, int* hadrefp, char** refs) {
  ldap_debug_printf(LDBG_ERROR, "chase_v3_referrals\n");
  ld->ld_errno = 0;
  *hadrefp = 0;
  // The records hang on the topmost request, because that one holds the request as first encoded,
  // which chase_next_v3_referral encodes anew for each hop.
  LDAPRequest* top = lr;
  while (top->req_parent) top = top->req_parent;
  auto* chased = static_cast<LDAPChased*>(calloc(1, sizeof(LDAPChased)));
  if (chased == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "memory allocation failed for LDAPChased structure\n");
    ld->ld_errno = LDAP_NO_MEMORY;
    return -1;
  }
  // Linked before anything is parsed, so the early returns below need not free it: the record and
  // its entries already belong to the top request.
  chased->chased_next = top->req_chased;
  top->req_chased = chased;
  // Points at the link to fill next, which keeps the entries in the order given and needs no
  // special case for the first.
  LDAPChasedEntry** tail = &chased->chased_entries;
  bool any = false;
  for (char** r = refs; r && *r; ++r) {
    ldap_debug_printf(LDBG_PARSEREF, "parsing referral: %s\n", *r);
    LDAPURLDesc* url = nullptr;
    int prc = ldap_url_parse_internal(*r, &url);
    if (prc != 0) {
      ldap_debug_printf(LDBG_ERROR, "error parsing referral: %d - %s\n", prc, ldap_err2string(prc));
      if (prc == LDAP_URL_ERR_MEM) {
        ld->ld_errno = LDAP_NO_MEMORY;
        return -1;
      }
      // A URL that can't be parsed is skipped and the others still get their chance; only lack of
      // memory ends the work.
      continue;
    }
    if (!any) {
      any = true;
      *hadrefp = 1;
      // Checked once, at the first valid URL, since all the alternatives are the same hop. With a
      // limit of 5, a request with a parent count of 4 is chased and one with 5 is put on the
      // unfollowed list.
      if (lr->req_parent_count >= ld->ld_refhoplimit) {
        ldap_debug_printf(LDBG_ERROR, "more than %d referral hops (dropping)\n", ld->ld_refhoplimit);
        ld->ld_errno = LDAP_REFERRAL_LIMIT_EXCEEDED;
        ldap_free_urldesc(url);
        return add_unfollowed_referral(ld, unfollowed, *r);
      }
      chased->chased_first_url = ldap_strdup(*r);
      if (chased->chased_first_url == nullptr) {
        ldap_free_urldesc(url);
        ld->ld_errno = LDAP_NO_MEMORY;
        return -1;
      }
    }
    auto* entry = static_cast<LDAPChasedEntry*>(calloc(1, sizeof(LDAPChasedEntry)));
    if (entry == nullptr) {
      ldap_debug_printf(LDBG_ERROR, "memory allocation failed for LDAPChasedEntry structure\n");
      ldap_free_urldesc(url);
      ld->ld_errno = LDAP_NO_MEMORY;
      return -1;
    }
    // The entry owns the parsed URL from here on, so it is no longer freed on its own.
    entry->entry_url = url;
    *tail = entry;
    tail = &entry->entry_next;
  }
  if (!any) {
    ldap_debug_printf(LDBG_ERROR, "No valid LDAP URLs in this referral (dropping)\n");
    return 0;
  }
  int rc = chase_next_v3_referral(ld, lr, top, chased);
  if (rc > 0) return rc;
  // Reached both when no URL worked and when trying them failed. The first valid URL stands for
  // the whole referral in the unfollowed list.
  return add_unfollowed_referral(ld, unfollowed, chased->chased_first_url);
}

// Tries the entries that are still at state 0. State 1 marks one that was sent and 2 one that
// could not be, so another call with the same record goes on with the next alternative. Returns 1
// once a request is out, 0 when the entries are used up and -1 on an error that ends the search.
int chase_next_v3_referral(LDAP* ld, LDAPRequest* lr, LDAPRequest* top, LDAPChased* chased) {
  ldap_debug_printf(LDBG_ERROR, "chase_next_v3_referral\n");
  for (LDAPChasedEntry* e = chased->chased_entries; e; e = e->entry_next) {
    if (e->entry_state != 0) continue;
    int msgid = ++ld->ld_msgid;
    // Encoded from the top request and not from lr, so changes made for an earlier hop don't carry
    // over.
    BerElement* ber = re_encode_request(ld, top->req_ber, msgid, e->entry_url);
    if (ber == nullptr) return -1;
    auto* srv = static_cast<LDAPServer*>(calloc(1, sizeof(LDAPServer)));
    if (srv == nullptr) {
      ber_free(ber, 1);
      ld->ld_errno = LDAP_NO_MEMORY;
      return -1;
    }
    if (e->entry_url->lud_host == nullptr) {
      ld->ld_errno = LDAP_OTHER;
      free(srv);
      ber_free(ber, 1);
      return -1;
    }
    // Converted in a copy, because the URL entry must keep its UTF-8 text while the server record
    // needs the name in the local code set. The length includes the terminating zero.
    char* host = ldap_strdup(e->entry_url->lud_host);
    ber_len_t hlen = host ? static_cast<ber_len_t>(strlen(host) + 1) : 0;
    int xrc = host ? xlate_utf8_to_local(&host, &hlen, 1) : LDAP_NO_MEMORY;
    if (xrc != 0) {
      free(host);
      ld->ld_errno = xrc;
      free(srv);
      ber_free(ber, 1);
      return -1;
    }
    srv->srv_host = host;
    int port = e->entry_url->lud_port;
    // With -1 or -2 in place of a port, the choice follows the handle's own connection: the LDAPS
    // port if that uses SSL, else the handle's default port.
    if (port == -1 || port == -2) port = (ld->ld_sb && ld->ld_sb->sb_sslconn) ? LDAPS_PORT : ld->ld_defport;
    srv->srv_port = port;
    // Counted before sending, and taken back below if the send fails.
    ++lr->req_outref_count;
    e->entry_state = 1;
    int bind = lr->req_res_msgtype == LDAP_RES_BIND ? 0 : 1;
    if (send_server_request(ld, ber, msgid, lr, srv, nullptr, bind) >= 0) {
      chased->chased_msgid = msgid;
      lr->req_flags |= kReqChasingRefs;
      return 1;
    }
    ldap_debug_printf(LDBG_ERROR, "Unable to chase referral URL (%s)\n", ldap_err2string(ld->ld_errno));
    --lr->req_outref_count;
    e->entry_state = 2;
  }
  ldap_debug_printf(LDBG_ERROR, "Unable to chase any URLs for this referral. First LDAP URL was %s\n",
                    chased->chased_first_url ? chased->chased_first_url : "");
  return 0;
}

// Writes the request again under a new message id, with the URL's DN, scope and filter in place of
// the original ones where the URL has them. Reader and writer move in step: message header and DN,
// the rest of the operation, then the controls. The caller owns the result; null means failure,
// with the reason in ld_errno.
BerElement* re_encode_request(LDAP* ld, BerElement* origber, int msgid, LDAPURLDesc* srv) {
  ldap_debug_printf(LDBG_ERROR, "re_encode_request: new msgid %d, new dn <%s>, new scope <%s>, new filter <%s>\n", msgid,
                    srv->lud_dn ? srv->lud_dn : "NONE", scope_name(srv->lud_scope), srv->lud_filter ? srv->lud_filter : "NONE");
  // Reading moves the cursor, so a copy is read and origber stays ready for the next URL.
  BerElement* in = ber_copy_element(origber);
  if (in == nullptr) {
    ld->ld_errno = LDAP_NO_MEMORY;
    return nullptr;
  }
  ber_reset_cursor(in, 0);
  in->ber_cursor = in->ber_base;
  BerElement* out = alloc_ber_with_options(ld);
  if (out == nullptr) {
    ber_free(in, 0);
    return nullptr;
  }
  // Shared exit for errors. It frees only the two elements, so strings decoded so far must be
  // freed before it is called.
  auto fail = [&](int code) -> BerElement* {
    ld->ld_errno = code;
    ber_free(out, 1);
    ber_free(in, 0);
    return nullptr;
  };
  int32_t oldid = 0, version = 0;
  ber_tag_t op = 0;
  char* dn = nullptr;
  if (ber_scanf_w(in, "{it", &oldid, &op) == LBER_ERROR) return fail(LDAP_DECODING_ERROR);
  ber_tag_t got;
  // The layout up to the DN depends on the operation: 0x60 has an integer before it, 0x4A is the
  // DN itself with no sequence to open, and the others start with it.
  if (op == 0x60) {
    got = ber_scanf_w(in, "{ia", &version, &dn);
  } else if (op == 0x4A) {
    got = ber_scanf_w(in, "a", &dn);
  } else {
    got = ber_scanf_w(in, "{a", &dn);
  }
  if (got == LBER_ERROR) {
    free(dn);
    return fail(LDAP_DECODING_ERROR);
  }
  const char* usedn = srv->lud_dn ? srv->lud_dn : dn;
  int w;
  if (op == 0x60) {
    // Leaves two levels open, the message and the operation; the 0x4A form below leaves only the
    // message open. The closing braces further down must match this.
    w = ber_printf_w(out, "{it{is", msgid, op, version, usedn ? usedn : "");
  } else if (op == 0x4A) {
    w = ber_printf_w(out, "{its", msgid, op, usedn ? usedn : "");
  } else {
    w = ber_printf_w(out, "{it{s", msgid, op, usedn ? usedn : "");
  }
  free(dn);
  if (w == -1) return fail(LDAP_ENCODING_ERROR);
  bool is_search = op == 0x63;
  if (is_search) {
    int32_t scope, deref, size, time, attrsonly;
    if (ber_scanf_w(in, "eiiib", &scope, &deref, &size, &time, &attrsonly) == LBER_ERROR) return fail(LDAP_DECODING_ERROR);
    // A scope of -1 means the URL gave none, so the original is kept. A URL scope of 0 on a
    // request with scope 2 writes 0; the other four values pass through unchanged.
    if (ber_printf_w(out, "eeiib", srv->lud_scope != -1 ? srv->lud_scope : scope, deref, size, time, attrsonly) == -1)
      return fail(LDAP_ENCODING_ERROR);
    // Marks where the old filter begins. Once the element is passed, the bytes from here to the
    // cursor are the encoded filter, which can be copied without decoding it.
    const char* fstart = ber_bytes_cursor(in);
    if (ber_pass_element(in) != 0) return fail(LDAP_DECODING_ERROR);
    if (srv->lud_filter) {
      if (put_filter(out, srv->lud_filter, 1) != 0) return fail(LDAP_ENCODING_ERROR);
    } else {
      auto flen = static_cast<ber_len_t>(ber_bytes_cursor(in) - fstart);
      if (ber_append_bytes(out, fstart, flen, 0) != static_cast<int>(flen)) return fail(LDAP_ENCODING_ERROR);
    }
    char** attrs = nullptr;
    if (ber_scanf_w(in, "{v}", &attrs) == LBER_ERROR) return fail(LDAP_ENCODING_ERROR);
    // The second closing brace ends the search operation.
    int aw = ber_printf_w(out, "{v}}", attrs);
    ldap_value_free(attrs);
    if (aw == -1) return fail(LDAP_ENCODING_ERROR);
  } else if (op != 0x4A) {
    // The rest of the operation's contents are copied as they stand.
    BerElement probe = *origber;
    // The header of the operation is already behind the reader, so a second cursor walks from the
    // start again to learn its length. If the contents are 40 bytes and the DN element took 12,
    // opend lies 28 bytes past the reader and rest is 28.
    probe.ber_cursor = probe.ber_base;
    probe.ber_limit = in->ber_limit;
    ber_len_t len;
    int32_t id;
    ber_skip_tag(&probe, &len);
    ber_decode_integer(&probe, &id);
    ber_skip_tag(&probe, &len);
    const char* opend = ber_bytes_cursor(&probe) + len;
    // Must come before the subtraction: an end behind the reader would turn into a huge unsigned
    // length.
    if (opend > ber_bytes_limit(in) || opend < ber_bytes_cursor(in)) return fail(LDAP_ENCODING_ERROR);
    auto rest = static_cast<ber_len_t>(opend - ber_bytes_cursor(in));
    if (rest && ber_append_bytes(out, ber_bytes_cursor(in), rest, 0) != static_cast<int>(rest)) return fail(LDAP_ENCODING_ERROR);
    // Steps over the copied bytes so that the controls are read from the right place.
    in->ber_cursor += rest;
    if (ber_printf_w(out, "}") == -1) return fail(LDAP_ENCODING_ERROR);
  }
  LDAPControl** ctrls = nullptr;
  if (get_ctrls_from_ber(in, &ctrls) != 0) return fail(LDAP_DECODING_ERROR);
  if (is_search && ctrls) {
    for (int i = 0; ctrls[i]; ++i) {
      // The cookie in a paged-results control has meaning only for the server that issued it, so
      // the control is not sent on to another one.
      if (strcmp(ctrls[i]->ldctl_oid, LDAP_CONTROL_PAGEDRESULTS) == 0) {
        ldap_control_free(ctrls[i]);
        // Moves the terminating null down too: {A, P, B, null} becomes {A, B, null}.
        for (int j = i; ctrls[j]; ++j) ctrls[j] = ctrls[j + 1];
        break;
      }
    }
  }
  int crc = put_ctrls_into_ber(out, ctrls);
  // Freed before the result is checked, so both outcomes release the list.
  ldap_controls_free(ctrls);
  if (crc != 0) return fail(LDAP_ENCODING_ERROR);
  // Closes the message sequence opened with the id.
  if (ber_printf_w(out, "}") == -1) return fail(LDAP_ENCODING_ERROR);
  ber_free(in, 0);
  return out;
}

}  // namespace qbscore
