// Fuzz entry of the LDAP client's BER readers: the scanf-style reader with every
// format the client reads replies with, the element walk, the bit-string and
// in-place readers, and the response controls reader.
//
// Input: a selector byte (low bits pick the format, bit 7 asks for translated
// strings as a version 3 handle has them), then the element's bytes. A result of
// format "{iaa}" read untranslated is written with the client's writer and read back,
// which must give the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qbscore/lber.h"
#include "qbscore/ldap.h"

using namespace qbscore;

namespace {

void free_list(char** values) {
  for (char** p = values; p && *p; ++p) free(*p);
  free(values);
}

void free_bervals(berval** values) { ber_bvecfree(values); }

// number and the two strings written as "{iss}" and read back as "{iaa}": the same values.
void round_trip_iaa(int32_t number, const char* first, const char* second) {
  BerElement* out = ber_alloc_t(LBER_USE_DER);
  if (out == nullptr) return;
  if (ber_printf(out, "{iss}", number, first, second) == -1) abort();
  berval* flat = nullptr;
  if (ber_flatten(out, &flat) != 0 || flat == nullptr) abort();
  ber_free(out, 1);
  BerElement* in = ber_init(flat);
  if (in == nullptr) abort();
  int32_t utf8 = 0, version = 2;
  ber_set_string_refs(in, &utf8, &version);
  int32_t again = 0;
  char* a = nullptr;
  char* b = nullptr;
  if (ber_scanf(in, "{iaa}", &again, &a, &b) == LBER_ERROR) abort();
  if (again != number || a == nullptr || b == nullptr || strcmp(a, first) != 0 ||
      strcmp(b, second) != 0)
    abort();  // written and read again, the values changed
  free(a);
  free(b);
  ber_free(in, 1);
  ber_bvfree(flat);
}

// One format of the client's readers with its arguments.
void scan(BerElement* ber, int which, bool translated) {
  int32_t i1 = 0, i2 = 0;
  ber_tag_t tag = 0;
  ber_len_t len = 0;
  char* a1 = nullptr;
  char* a2 = nullptr;
  char** values = nullptr;
  berval** bvs = nullptr;
  berval* bv = nullptr;
  berval plain{};
  char name[16];
  ber_len_t cap = sizeof name;
  unsigned char* bits = nullptr;
  switch (which) {
    case 0: ber_scanf(ber, "{it{a{{s[v]", &i1, &tag, &a1, name, &cap, &values); break;
    case 1:
      if (ber_scanf(ber, "{iaa}", &i1, &a1, &a2) != LBER_ERROR && !translated && a1 && a2)
        round_trip_iaa(i1, a1, a2);
      break;
    case 2: ber_scanf(ber, "{iaa", &i1, &a1, &a2); if (ber_scanf(ber, "{v}", &values) == LBER_ERROR) break; break;
    case 3: ber_scanf(ber, "{x{{s", name, &cap); ber_scanf(ber, "x}{s", name, &cap); break;
    case 4: ber_scanf(ber, "[v]", &values); break;
    case 5: ber_scanf(ber, "{a", &a1); break;
    case 6: ber_scanf(ber, "{iaaO}", &i1, &a1, &a2, &bv); break;
    case 7: ber_scanf(ber, "{V}", &bvs); break;
    case 8: ber_scanf(ber, "{ebn}", &i1, &i2); break;
    case 9: ber_scanf(ber, "{oB}", &plain, &bits, &len); break;
    case 10: ber_scanf(ber, "{lTt}", &len, &tag, &tag); break;
    case 11: ber_scanf_w(ber, "{a}", &a1); break;
    case 12: {
      char* end = nullptr;
      for (tag = ber_first_element(ber, &len, &end); tag != LBER_ERROR; tag = ber_next_element(ber, &len, end)) {
        if (ber_scanf(ber, "x") == LBER_ERROR) break;
      }
      break;
    }
    case 13: {
      char* text = nullptr;
      char* end = nullptr;
      if (ber_quick_first_element(ber, &len, &end) != LBER_ERROR) {
        ber_quick_string(ber, &text, &len);
        ber_quick_integer_value(ber, &i1);
        free(text);
      }
      break;
    }
    case 14: {
      char** in_place = nullptr;
      if (ber_strings_in_place(ber, &in_place) >= 0) free(in_place);
      break;
    }
    case 15: {
      LDAPControl** controls = nullptr;
      ber_scanf(ber, "{x");
      get_ctrls_from_ber(ber, &controls);
      ldap_controls_free(controls);
      break;
    }
  }
  if (cap > sizeof name) abort();  // a string longer than its buffer was reported
  free(a1);
  free(a2);
  free(plain.bv_val);
  free(bits);
  free_list(values);
  free_bervals(bvs);
  ber_bvfree(bv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int which = data[0] & 0x0F;
  int32_t utf8 = 0, version = (data[0] & 0x80) ? 3 : 2;
  std::vector<char> bytes(data + 1, data + size);
  berval input{static_cast<ber_len_t>(bytes.size()), bytes.data()};
  BerElement* ber = ber_init(&input);
  if (ber == nullptr) return 0;
  ber_set_string_refs(ber, &utf8, &version);
  scan(ber, which, version == 3);
  if (ber_bytes_cursor(ber) > ber_bytes_limit(ber)) abort();
  ber_free(ber, 1);
  return 0;
}
