// Environment overlay, code-page choice, path helpers and the Unicode transforms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_internal.h"
#include "client/env.h"
#include "codeset/codeset.h"

namespace qbscore {
namespace {

std::string take(char* s) {
  std::string out = s ? s : "<none>";
  free(s);
  return out;
}

TEST(ClientEnvironment, ChangesStayInsideTheClient) {
  ASSERT_EQ(getenv("QBS_LDAP_TEST_LIST"), nullptr);
  struct Step {
    int mode;
    const char* value;
    const char* expect;
  } steps[] = {{0, "a", "a"}, {1, "b", "a;b"}, {0, "c", "c;a;b"}, {0, "c", "c;a;b"}, {0, "A", "c;a;b"}, {1, "d", "c;a;b;d"}};
  for (const auto& s : steps) {
    ASSERT_EQ(ldap_change_env_var(s.mode, "QBS_LDAP_TEST_LIST", ';', s.value), 0);
    EXPECT_STREQ(ldap_getenv("QBS_LDAP_TEST_LIST"), s.expect) << s.value;
  }
  // The process environment is untouched.
  EXPECT_EQ(getenv("QBS_LDAP_TEST_LIST"), nullptr);
  EXPECT_EQ(ldap_change_env_var(0, nullptr, ';', "x"), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_putenv(""), 0);
  EXPECT_EQ(ldap_chkenv("QBS_LDAP_TEST_LIST"), 1);
  EXPECT_EQ(ldap_chkenv(""), 0);
}

TEST(ClientEnvironment, ListMembership) {
  struct Case {
    const char* list;
    const char* element;
    int expect;
  } cases[] = {{"c:\\dir\\one;d:\\two", "C:/DIR/ONE", 1}, {"ab;abc", "abc", 1}, {"abc;x", "ab", 0},
               {"x;ab c", "ab", 1},                    {nullptr, "a", 0},    {"a", nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(env_list_contains(';', c.list, c.element), c.expect) << (c.list ? c.list : "null");
}

TEST(ClientEnvironment, CharsetTableChoosesCodePage) {
  EXPECT_EQ(ldap_set_iconv_local_charset("Shift-JIS"), 0);
  EXPECT_EQ(take(ldap_get_iconv_local_codepage()), "SJIS");
  EXPECT_EQ(ldap_set_iconv_local_charset("No-Such-Charset"), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_iconv_local_charset(nullptr), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_iconv_codepage(std::string(33, 'X').c_str()), LDAP_PARAM_ERROR);
  EXPECT_EQ(take(ldap_get_iconv_local_codepage()), "SJIS");
  EXPECT_TRUE(ldap_take_reopen_flag(0));
  EXPECT_FALSE(ldap_take_reopen_flag(0));
}

TEST(ClientEnvironment, LocaleIsCheckedButNotApplied) {
  std::string before = setlocale(LC_ALL, nullptr);
  EXPECT_EQ(ldap_set_locale("C.UTF-8"), 0);
  EXPECT_EQ(ldap_locale_is_set(), 1);
  EXPECT_EQ(take(ldap_get_ctype_locale()), "C.UTF-8");
  EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
  EXPECT_EQ(ldap_set_locale("xx_NOWHERE.bogus"), LDAP_LOCAL_ERROR);
}

TEST(ClientEnvironment, LocalCodePageTranslatesBerStrings) {
  ASSERT_EQ(ldap_set_iconv_local_charset("ISO-8859-1"), 0);
  char* text = ldap_strdup("caf\xE9");
  ber_len_t len = 4;
  ASSERT_EQ(xlate_local_to_utf8(&text, &len, 1), 0);
  EXPECT_EQ(std::string(text, len), "caf\xC3\xA9");
  ASSERT_EQ(xlate_utf8_to_local(&text, &len, 1), 0);
  EXPECT_EQ(std::string(text, len), "caf\xE9");
  free(text);
}

TEST(ClientPaths, HelpersAndTokens) {
  EXPECT_EQ(take(path_replace_last("/a/b/c.txt", '/', "d.conf")), "/a/b/d.conf");
  EXPECT_EQ(take(path_replace_last("/a/b", 0, ".bak")), "/a/b.bak");
  EXPECT_EQ(take(path_last_part("/a/b/c", '/')), "c");
  EXPECT_EQ(take(path_last_part("abc", '/')), "<none>");
  const char* parts[] = {"x", "y", nullptr};
  EXPECT_EQ(take(path_join("/base", parts, "last")), "/base/x/y/last");
  int count = 0;
  char** tokens = nullptr;
  ASSERT_EQ(split_tokens("one two\tthree\n", 2, &count, &tokens), 0);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(tokens[1], "two");
  EXPECT_EQ(tokens[2], nullptr);
  free_tokens(tokens);
  EXPECT_EQ(split_tokens(nullptr, 2, &count, &tokens), 1);
  EXPECT_EQ(ldap_load_library("relative/libthing.so"), nullptr);
  EXPECT_EQ(ldap_load_library(("/" + std::string(5000, 'a')).c_str()), nullptr);
  EXPECT_EQ(ldap_mblen("\xE2\x82\xAC"), 3);
  EXPECT_EQ(ldap_mblen(""), 0);
}

TEST(UnicodeTransforms, UnitsToUtf8) {
  struct Case {
    std::vector<unsigned char> in;
    int width;
    int rc;
    std::vector<unsigned char> out;
  } cases[] = {{{0x00, 0xE9}, 2, 0, {0xC3, 0xA9}},
               {{0x20, 0xAC}, 2, 0, {0xE2, 0x82, 0xAC}},
               {{0x00, 0x41, 0x00}, 2, LDAP_ENCODING_ERROR, {}},
               {{0x01, 0xF6, 0x00}, 3, 0, {0xF0, 0x9F, 0x98, 0x80}},
               {{}, 2, 0, {}}};
  for (const auto& c : cases) {
    unsigned char* out = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(convert_UniCodetoUTF8(c.in.data(), static_cast<uint32_t>(c.in.size()), c.width, &out, &len), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(std::vector<unsigned char>(out, out + len), c.out);
    }
    free(out);
  }
}

TEST(UnicodeTransforms, Utf8ToUnits) {
  struct Case {
    std::vector<unsigned char> in;
    int rc;
    int width;
    std::vector<unsigned char> out;
  } cases[] = {{{0x41, 0xC3, 0xA9}, 0, 2, {0x00, 0x41, 0x00, 0xE9}},
               {{0x41, 0xF0, 0x9F, 0x98, 0x80}, 0, 3, {0x00, 0x00, 0x41, 0x01, 0xF6, 0x00}},
               {{0x80, 0x41}, LDAP_DECODING_ERROR, 0, {}},
               {{0x41, 0xE2, 0x82}, LDAP_DECODING_ERROR, 0, {}}};
  for (const auto& c : cases) {
    unsigned char* out = nullptr;
    uint32_t len = 0;
    int width = 2;
    EXPECT_EQ(convert_UTF8toUniCode(c.in.data(), static_cast<uint32_t>(c.in.size()), &out, &len, &width), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(std::vector<unsigned char>(out, out + len), c.out);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    free(out);
  }
}

TEST(UnicodeTransforms, CompliantNamesAndPublicTranslations) {
  EXPECT_EQ(take(ldap_get_iconv_compliant_codepage(nullptr)), "ISO8859-1");
  EXPECT_EQ(take(ldap_get_iconv_compliant_codepage("")), "ISO8859-1");
  EXPECT_EQ(take(ldap_get_iconv_compliant_codepage("HELMORA-932")), "HELMORA-943");
  EXPECT_EQ(take(ldap_get_iconv_compliant_codepage("EUCJP")), "EUCJP");
  char out[16];
  uint32_t inlen = 3, left = sizeof out;
  EXPECT_EQ(ldap_xlate_local_to_utf8("abc", &inlen, out, nullptr), 89);
  EXPECT_EQ(left, sizeof out);
  inlen = 0;
  EXPECT_EQ(ldap_xlate_local_to_utf8("", &inlen, out, &left), 0);
  EXPECT_EQ(left, sizeof out);
  inlen = 2;
  ASSERT_EQ(ldap_xlate_local_to_unicode("Az", &inlen, out, &left), 0);
  EXPECT_EQ(sizeof out - left, 4u);
  EXPECT_EQ(memcmp(out, "\x00\x41\x00\x7A", 4), 0);
}

}  // namespace
}  // namespace qbscore

#include "util/list.h"

namespace qbscore {
namespace {

int same_text(const LdapListNode* node, const void* key) {
  return strcmp(static_cast<const char*>(node->data), static_cast<const char*>(key)) == 0;
}

TEST(ClientLists, FindPutCountAndFree) {
  LdapList list{};
  LdapListNode* found = reinterpret_cast<LdapListNode*>(0x1);
  EXPECT_EQ(ldap_list_find(same_text, &list, "a", &found), 1);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ldap_list_find(same_text, nullptr, "a", &found), 1);
  ASSERT_EQ(ldap_list_add_value(&list, strdup("a")), 0);
  ASSERT_EQ(ldap_list_add_value(&list, strdup("b")), 0);
  EXPECT_EQ(ldap_list_count(&list), 2);
  ASSERT_EQ(ldap_list_find(same_text, &list, "b", &found), 0);
  EXPECT_EQ(found, list.last);
  EXPECT_EQ(found->prev, list.first);

  // A matching key replaces the data (the old data freed); another key appends.
  auto* replacement = static_cast<LdapListNode*>(calloc(1, sizeof(LdapListNode)));
  replacement->data = strdup("b");
  EXPECT_EQ(ldap_list_put(same_text, &list, 1, "b", replacement), 0);
  EXPECT_EQ(ldap_list_count(&list), 2);
  EXPECT_EQ(list.last->data, replacement->data);
  free(replacement);
  auto* extra = static_cast<LdapListNode*>(calloc(1, sizeof(LdapListNode)));
  extra->data = strdup("c");
  EXPECT_EQ(ldap_list_put(same_text, &list, 1, "c", extra), 0);
  EXPECT_EQ(ldap_list_count(&list), 3);
  for (LdapListNode* n = list.first; n; n = n->next) free(n->data);
  list.extra = &list;
  ldap_list_free(&list);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.extra, nullptr);
  EXPECT_EQ(ldap_list_count(&list), 0);
}

}  // namespace
}  // namespace qbscore
