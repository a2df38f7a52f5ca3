// Fuzz entry of the LDAP client's text readers: LDAP URLs, search filters (into
// their BER form), distinguished names and sort-key lists.
//
// Input: a selector byte, then the text (made a C string).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/dn.h"
#include "qbscore/lber.h"
#include "qbscore/ldap.h"

using namespace qbscore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* c = text.c_str();
  switch (selector % 6) {
    case 0: {
      LDAPURLDesc* desc = nullptr;
      if (ldap_url_parse(c, &desc) == 0) ldap_free_urldesc(desc);
      desc = nullptr;
      if (ldap_url_parse_internal(c, &desc) == 0) ldap_free_urldesc(desc);
      ldap_is_ldap_url(c);
      break;
    }
    case 1: {
      BerElement* ber = ber_alloc_der();
      if (ber == nullptr) abort();
      put_filter(ber, c, (selector >> 3) & 1);
      ber_free(ber, 1);
      break;
    }
    case 2: {
      int error = 0;
      DNrecord* dn = dn_parse(c, (selector & 8) ? 99 : 98, &error);
      if (dn != nullptr) {
        dn_normalized(dn);
        dn_free(dn_parent(dn));
      }
      dn_free(dn);
      break;
    }
    case 3: {
      ldap_value_free(ldap_explode_dn(c, (selector >> 3) & 1));
      ldap_value_free(ldap_explode_rdn(c, (selector >> 3) & 1));
      ldap_value_free(ldap_explode_dns(c));
      break;
    }
    case 4: {
      ldap_memfree(ldap_normalize_dn(c));
      ldap_dn_equal(c, "cn=x,o=y");
      break;
    }
    case 5: {
      LDAPsortkey** keys = nullptr;
      if (ldap_create_sort_keylist(&keys, c) == 0) ldap_free_sort_keylist(keys);
      break;
    }
  }
  return 0;
}
