// Request and response controls of searches: sorting, paging, persistent search.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_internal.h"

namespace qbscore {

namespace {

// Lengths under 128 take one byte. Longer ones get a lead byte of 0x80 plus the byte count, then
// the length with its highest byte first: 300 becomes 82 01 2C.
void put_length(std::string& out, size_t len) {
  if (len < 128) {
    out += static_cast<char>(len);
    return;
  }
  // There is no one-byte long form here, so 200 is written as 82 00 C8. That is valid BER, though
  // not the shortest form, and read_length accepts it.
  int n = len < 65536 ? 2 : len < 16777216 ? 3 : 4;
  out += static_cast<char>(0x80 + n);
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>(len >> (8 * i));
}

// Short-form or long-form length at p; advances p. Returns false past end.
bool read_length(const unsigned char*& p, const unsigned char* end, size_t* len) {
  if (p >= end) return false;
  unsigned char first = *p++;
  if (first < 0x80) {
    *len = first;
    return true;
  }
  // A lead byte of 0x80, the indefinite form, gives n = 0 and is refused, as are counts above
  // four. The remaining bytes are checked before they are read.
  int n = first - 0x80;
  if (n < 1 || n > 4 || end - p < n) return false;
  // Only the length field itself is checked against end. Callers must still compare the result
  // with end - p before touching the content.
  size_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | *p++;
  *len = v;
  return true;
}


// Steps into a control value's outer SEQUENCE: p at its first element, end at
// its end. False when the value is not one whole, non-empty SEQUENCE.
bool enter_sequence(const berval& value, const unsigned char*& p, const unsigned char*& end) {
  p = reinterpret_cast<const unsigned char*>(value.bv_val);
  end = p ? p + value.bv_len : nullptr;
  size_t seqlen = 0;
  // The order of the tests matters: each byte is read only after p is known to be before end. On
  // failure p may already have moved, so callers must not use it.
  if (!p || p >= end || *p++ != 0x30 || !read_length(p, end, &seqlen) || seqlen == 0 ||
      static_cast<size_t>(end - p) < seqlen)
    return false;
  // Narrowing end to the sequence keeps later reads inside it. Bytes after the sequence are
  // ignored.
  end = p + seqlen;
  return true;
}

// An INTEGER of one to four bytes at p (or an ENUMERATED, where allowed); advances p.
bool read_small_integer(const unsigned char*& p, const unsigned char* end, bool enumerated, unsigned long* value) {
  if (p >= end || !(*p == 0x02 || (enumerated && *p == 0x0A))) return false;
  ++p;
  size_t len = 0;
  if (!read_length(p, end, &len) || len == 0 || len > 4 || static_cast<size_t>(end - p) < len) return false;
  // The bytes are joined without sign extension: 01 00 gives 256 and a lone FF gives 255.
  unsigned long v = 0;
  for (size_t i = 0; i < len; ++i) v = (v << 8) | *p++;
  *value = v;
  return true;
}

}  // namespace

// Each space-separated word has the form attribute, with an optional leading minus for reverse
// order and an optional colon and rule. The output is null on failure, and on success the caller
// releases the list with ldap_free_sort_keylist.
int ldap_create_sort_keylist(LDAPsortkey*** out, const char* text) {
  if (out == nullptr) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (text == nullptr) return LDAP_PARAM_ERROR;
  std::vector<std::string> words;
  std::string cur;
  // The loop has no end condition because the terminating zero must first flush the last word.
  // Empty words are dropped, so repeated spaces do no harm.
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  if (words.empty()) return LDAP_PARAM_ERROR;
  // The extra zeroed slot ends the list. Zeroed memory also lets ldap_free_sort_keylist clean up a
  // half-filled list, as the first null entry stops it.
  auto** list = static_cast<LDAPsortkey**>(calloc(words.size() + 1, sizeof(LDAPsortkey*)));
  if (list == nullptr) return LDAP_NO_MEMORY;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    auto* key = static_cast<LDAPsortkey*>(calloc(1, sizeof(LDAPsortkey)));
    list[i] = key;
    if (key == nullptr) {
      ldap_free_sort_keylist(list);
      return LDAP_NO_MEMORY;
    }
    // Empty words were never stored, so w[0] exists. The word "-age:rule1" gives reverseOrder 1,
    // attribute "age" and rule "rule1".
    if (w[0] == '-') {
      key->reverseOrder = 1;
      w.erase(0, 1);
    }
    size_t colon = w.find(':');
    // Without a colon, find returns npos and substr takes the whole word. The rule then stays null
    // from calloc, which is why the test below checks it only when a colon was present.
    key->attributeType = ldap_strdup(w.substr(0, colon).c_str());
    if (colon != std::string::npos) key->orderingRule = ldap_strdup(w.substr(colon + 1).c_str());
    if (key->attributeType == nullptr || (colon != std::string::npos && key->orderingRule == nullptr)) {
      ldap_free_sort_keylist(list);
      return LDAP_NO_MEMORY;
    }
  }
  *out = list;
  return 0;
}

void ldap_free_sort_keylist(LDAPsortkey** list) {
  if (list == nullptr) return;
  for (LDAPsortkey** p = list; *p; ++p) {
    free((*p)->attributeType);
    free((*p)->orderingRule);
    free(*p);
  }
  free(list);
}

int ldap_create_sort_control(LDAP* ld, LDAPsortkey** keys, char critical, LDAPControl** out) {
  if (ld == nullptr || keys == nullptr || out == nullptr) return LDAP_PARAM_ERROR;
  BerElement* ber = alloc_ber_with_options(ld);
  if (ber == nullptr) return LDAP_NO_MEMORY;
  // Once rc is -1 the remaining writes are skipped, so one test after the loop covers them all.
  int rc = ber_printf(ber, "{");
  for (LDAPsortkey** k = keys; rc != -1 && *k; ++k) {
    // Each key is a nested sequence. The rule and the reverse flag are optional and go out under
    // tags 0x80 and 0x81; leaving out the flag means normal order.
    rc = ber_printf(ber, "{s", (*k)->attributeType);
    if (rc != -1 && (*k)->orderingRule) rc = ber_printf(ber, "ts", 0x80, (*k)->orderingRule);
    if (rc != -1 && (*k)->reverseOrder == 1) rc = ber_printf(ber, "tb", 0x81, 1);
    if (rc != -1) rc = ber_printf(ber, "}");
  }
  if (rc != -1) rc = ber_printf(ber, "}");
  if (rc == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return LDAP_ENCODING_ERROR;
  }
  berval* value = nullptr;
  if (ber_flatten(ber, &value) != 0) {
    ldap_debug_printf(LDBG_ERROR, "Error: ber_flatten failed for sortkey %s\n", keys[0]->attributeType);
    ber_free(ber, 1);
    return LDAP_ENCODING_ERROR;
  }
  // The flattened value is separate from the buffer, so the buffer can go now. The value itself is
  // freed right after ctrl_make, so the control must not point into it.
  ber_free(ber, 1);
  int mrc = ctrl_make(out, LDAP_CONTROL_SORTREQUEST, value->bv_len, value->bv_val, critical == 'T');
  ber_bvfree(value);
  return mrc;
}

int ldap_parse_sort_control(LDAP* ld, LDAPControl** ctrls, unsigned long* result, char** attribute) {
  if (ld == nullptr || ctrls == nullptr || result == nullptr || attribute == nullptr) return LDAP_PARAM_ERROR;
  // The scan goes on after a match or a decoding error, so the last sort response in the list
  // decides the return code.
  int rc = LDAP_CONTROL_NOT_FOUND;
  for (LDAPControl** c = ctrls; *c; ++c) {
    if (strcmp((*c)->ldctl_oid, LDAP_CONTROL_SORTRESPONSE) != 0) continue;
    rc = 0;
    const unsigned char *p = nullptr, *end = nullptr;
    unsigned long v = 0;
    if (!enter_sequence((*c)->ldctl_value, p, end) || !read_small_integer(p, end, true, &v)) {
      rc = LDAP_DECODING_ERROR;
      continue;
    }
    *result = v;
    // The result code is stored before the attribute is decoded, so it may be set even when an
    // error is returned.
    size_t len = 0;
    // The attribute name is optional. Without it *attribute is left untouched, so callers should
    // set it to null beforehand; when present it is a malloc copy the caller frees.
    if (p < end) {
      if (*p++ != 0x04 || !read_length(p, end, &len) || len == 0 || static_cast<size_t>(end - p) < len) {
        rc = LDAP_DECODING_ERROR;
        continue;
      }
      char* text = static_cast<char*>(malloc(len + 1));
      if (text == nullptr) {
        rc = LDAP_NO_MEMORY;
        continue;
      }
      memcpy(text, p, len);
      text[len] = '\0';
      *attribute = text;
    }
  }
  return rc;
}

// The value is encoded by hand. A page size of 100 with no cookie gives 30 05 02 01 64 04 00.
int ldap_create_page_control(LDAP* ld, unsigned int pagesize, const berval* cookie, char critical, LDAPControl** out) {
  if (ld == nullptr || out == nullptr) return LDAP_PARAM_ERROR;
  auto size = static_cast<int32_t>(pagesize);
  // Picks the shortest signed form. 100 fits one byte, but 200 needs two, 00 C8, because C8 alone
  // would read as negative.
  int n = (size >= -128 && size <= 127) ? 1 : (size >= -32768 && size <= 32767) ? 2 : (size >= -8388608 && size <= 8388607) ? 3 : 4;
  std::string inner;
  inner += '\x02';
  inner += static_cast<char>(n);
  for (int i = n - 1; i >= 0; --i) inner += static_cast<char>(static_cast<uint32_t>(size) >> (8 * i));
  inner += '\x04';
  // A missing cookie becomes an empty string, which asks for the first page. Later pages pass the
  // cookie returned by ldap_parse_page_control.
  size_t clen = cookie && cookie->bv_val ? cookie->bv_len : 0;
  put_length(inner, clen);
  if (clen) inner.append(cookie->bv_val, clen);
  std::string value;
  value += '\x30';
  // The inner part is built first because its size has to go into the header.
  put_length(value, inner.size());
  value += inner;
  return ctrl_make(out, LDAP_CONTROL_PAGEDRESULTS, static_cast<ber_len_t>(value.size()), value.data(), critical == 'T');
}

int ldap_parse_page_control(LDAP* ld, LDAPControl** ctrls, unsigned int* estimate, berval** cookie) {
  if (ld == nullptr || ctrls == nullptr || estimate == nullptr || cookie == nullptr) return LDAP_PARAM_ERROR;
  int rc = LDAP_CONTROL_NOT_FOUND;
  for (LDAPControl** c = ctrls; *c; ++c) {
    if (strcmp((*c)->ldctl_oid, LDAP_CONTROL_PAGEDRESULTS) != 0) continue;
    rc = 0;
    const unsigned char *p = nullptr, *end = nullptr;
    unsigned long v = 0;
    if (!enter_sequence((*c)->ldctl_value, p, end) || !read_small_integer(p, end, false, &v)) {
      rc = LDAP_DECODING_ERROR;
      continue;
    }
    *estimate = static_cast<unsigned int>(v);
    size_t len = 0;
    if (p < end) {
      // Unlike the sort response, a zero length is accepted here: an empty cookie tells the caller
      // that no pages are left.
      if (*p++ != 0x04 || !read_length(p, end, &len) || static_cast<size_t>(end - p) < len) {
        rc = LDAP_DECODING_ERROR;
        continue;
      }
      auto* bv = static_cast<berval*>(malloc(sizeof(berval)));
      // The extra byte holds a terminating zero that bv_len does not count, and keeps the request
      // above zero for an empty cookie. If either allocation fails both are freed, as free accepts
      // null.
      char* bytes = static_cast<char*>(malloc(len + 1));
      if (bv == nullptr || bytes == nullptr) {
        free(bv);
        free(bytes);
        rc = LDAP_NO_MEMORY;
        continue;
      }
      memcpy(bytes, p, len);
      bytes[len] = '\0';
      bv->bv_len = static_cast<ber_len_t>(len);
      bv->bv_val = bytes;
      *cookie = bv;
    }
  }
  return rc;
}

int ldap_create_persistentsearch_control(LDAP* ld, int changetypes, int changesonly, int return_echg_ctls,
                                         char critical, LDAPControl** out) {
  if (ld == nullptr || out == nullptr) return LDAP_PARAM_ERROR;
  // One single change type or all four together (1 + 2 + 4 + 8 = 15) is accepted; partial
  // combinations such as 3 are refused.
  if (!(changetypes == 1 || changetypes == 2 || changetypes == 4 || changetypes == 8 || changetypes == 15))
    return LDAP_PARAM_ERROR;
  if (changesonly != 0 && changesonly != 1) return LDAP_PARAM_ERROR;
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) return LDAP_NO_MEMORY;
  if (ber_printf(ber, "{iii}", changetypes, changesonly, return_echg_ctls) == -1) {
    ber_free(ber, 1);
    return LDAP_ENCODING_ERROR;
  }
  berval* value = nullptr;
  int flat = ber_flatten(ber, &value);
  // Freed before the result is tested, so both outcomes release the buffer.
  ber_free(ber, 1);
  if (flat != 0) return LDAP_ENCODING_ERROR;
  // Criticality may be given as the letter T or the number 1 here, while the sort and page
  // controls accept just the letter.
  int rc = ctrl_make(out, LDAP_CONTROL_PERSISTENTSEARCH, value->bv_len, value->bv_val, critical == 'T' || critical == 1);
  ber_bvfree(value);
  return rc;
}

int ldap_parse_entrychange_control(LDAP* ld, LDAPControl** ctrls, int* changetype, char** prevdn, int* hasnum,
                                   long* changenumber) {
  if (ld == nullptr || ctrls == nullptr) return LDAP_PARAM_ERROR;
  for (LDAPControl** c = ctrls; *c; ++c) {
    if (strcmp((*c)->ldctl_oid, LDAP_CONTROL_ENTRYCHANGE) != 0) return LDAP_CONTROL_NOT_FOUND;
    if ((*c)->ldctl_value.bv_len == 0) return LDAP_DECODING_ERROR;
    BerElement* ber = ber_init(&(*c)->ldctl_value);
    if (ber == nullptr) return LDAP_DECODING_ERROR;
    int32_t type = 0;
    if (ber_scanf_w(ber, "{i", &type) == LBER_ERROR) {
      ber_free(ber, 1);
      return LDAP_DECODING_ERROR;
    }
    // Each output pointer may be null when the caller does not want that part.
    if (changetype) *changetype = type;
    ber_len_t len;
    // The previous name and the change number are both optional, so the next tag is looked at
    // before reading.
    if (ber_peek_tag(ber, &len) == 0x04) {
      char* dn = nullptr;
      // The name passes to the caller if prevdn was given; otherwise it is freed here.
      if (ber_scanf_w(ber, "a", &dn) != LBER_ERROR && prevdn) *prevdn = dn; else free(dn);
    }
    if (ber_peek_tag(ber, &len) == 0x02) {
      int32_t num = 0;
      if (ber_scanf_w(ber, "i", &num) != LBER_ERROR) {
        // This flag is set to 1 but never cleared, so the caller must zero it before the call.
        if (hasnum) *hasnum = 1;
        if (changenumber) *changenumber = num;
      }
    }
    ber_free(ber, 1);
  }
  return 0;
}

}  // namespace qbscore
