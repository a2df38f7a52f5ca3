// The translation core: converter slots and their reopening, chunked runs, the
// routes through UCS-2 and the handle's fall-back to the process codeset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ber/ber_internal.h"
#include "client/client_internal.h"
#include "client/env.h"
#include "codeset/codeset.h"
#include "qbscore/ldap.h"

namespace qbscore {
namespace {

// Checks conversion between the local code page and UTF-8 through the BER layer's calls, the
// public ldap_xlate functions and bare iconv handles. Environment variables and the selected code
// page steer the conversions for the whole process, so the fixture resets them before each of its
// tests. This helper and its counterpart wrap the calls that replace a buffer in place. They
// return a failure as the text rc=N, so that one comparison covers both outcomes.
std::string ber_to_utf8(const std::string& local) {
  char* text = static_cast<char*>(malloc(local.size() + 1));
  memcpy(text, local.data(), local.size());
  ber_len_t len = local.size();
  int rc = xlate_local_to_utf8(&text, &len, 1);
  std::string out = rc == 0 ? std::string(text, len) : "rc=" + std::to_string(rc);
  free(text);
  return out;
}

std::string ber_to_local(const std::string& utf8) {
  // Must come from malloc: with the last argument 1 the call may release this buffer and put
  // another in its place. The extra octet avoids a zero-size request; the text is counted, not
  // terminated.
  char* text = static_cast<char*>(malloc(utf8.size() + 1));
  memcpy(text, utf8.data(), utf8.size());
  ber_len_t len = utf8.size();
  int rc = xlate_utf8_to_local(&text, &len, 1);
  std::string out = rc == 0 ? std::string(text, len) : "rc=" + std::to_string(rc);
  free(text);
  return out;
}

class Translation : public ::testing::Test {
 protected:
  // The code page is set last, since that makes the converters reopen and take up the environment
  // prepared above. The directory does not exist, so no table files are found there.
  void SetUp() override {
    unsetenv("LDAP_CODEPAGE");
    unsetenv("LDAP_USE_UNICODE");
    unsetenv("LDAP_BACKSLASH");
    setenv("NLXDIR", "/nonexistent-codeset-dir", 1);
    ASSERT_EQ(ldap_set_iconv_codepage("ISO8859-1"), 0);
  }
};

// Long texts run in chunks of 2000 bytes; characters cut by a chunk's end are not lost.
TEST_F(Translation, LongTextsAcrossChunkBoundaries) {
  // With 1999 letters the two octets of the accented character are numbers 2000 and 2001, on
  // either side of the first chunk's end. 3999 does the same at the second end, and 5000 puts the
  // character inside a chunk.
  for (size_t prefix : {size_t{1999}, size_t{3999}, size_t{5000}}) {
    std::string utf8(prefix, 'a');
    utf8 += "\xC3\xA9z";
    std::string local(prefix, 'a');
    local += "\xE9z";
    EXPECT_EQ(ber_to_local(utf8), local) << prefix;
    EXPECT_EQ(ber_to_utf8(local), utf8) << prefix;
  }
}

TEST_F(Translation, BackslashModeNamesTheConverterTarget) {
  // Only the all-upper and all-lower spellings switch the mode on; mixed case and the empty value
  // do not.
  struct Case {
    const char* value;
    bool path_mode;
  };
  const Case cases[] = {{"YES", true}, {"yes", true}, {"Yes", false}, {"", false}};
  for (const Case& c : cases) {
    setenv("LDAP_BACKSLASH", c.value, 1);
    ASSERT_EQ(ldap_set_iconv_codepage("ISO8859-1"), 0);  // raises the reopen flags
    EXPECT_EQ(ber_to_utf8("\xE9"), "\xC3\xA9") << c.value;
    // Looked up after the conversion, because it is the conversion that reopens the slot with the
    // new settings.
    IconvHandle* h = xlate_slot(kSlotLocalToUtf8);
    ASSERT_NE(h, nullptr);
    std::string want = c.path_mode ? "UTF-8@path=yes" : "UTF-8";
    EXPECT_EQ(h->target, want) << c.value;
    EXPECT_STREQ(h->source, "ISO8859-1");
    EXPECT_EQ(ber_to_local("\xC3\xA9"), "\xE9") << c.value;
    IconvHandle* back = xlate_slot(kSlotUtf8ToLocal);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->target, c.path_mode ? "ISO8859-1@path=yes" : std::string("ISO8859-1")) << c.value;
  }
}

// Octet A3 is the pound sign in ISO8859-1 and an L with stroke in ISO8859-2, so a converter left
// over from the first page would give C2 A3 again.
TEST_F(Translation, NewCodePageOpensNewConverters) {
  EXPECT_EQ(ber_to_utf8("\xA3"), "\xC2\xA3");
  EXPECT_STREQ(xlate_slot(kSlotLocalToUtf8)->source, "ISO8859-1");
  ASSERT_EQ(ldap_set_iconv_codepage("ISO8859-2"), 0);
  EXPECT_EQ(ber_to_utf8("\xA3"), "\xC5\x81");
  EXPECT_STREQ(xlate_slot(kSlotLocalToUtf8)->source, "ISO8859-2");
  EXPECT_EQ(ber_to_local("\xC5\x81"), "\xA3");
}

TEST(TranslationDefaults, MissingSystemLocaleStillTranslates) {
  // Names a locale that is not installed; translation has to work from the explicit code page
  // alone.
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  setenv("NLXDIR", "/nonexistent-codeset-dir", 1);
  ASSERT_EQ(ldap_set_iconv_codepage("ISO8859-1"), 0);
  EXPECT_EQ(ber_to_utf8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(ldap_locale_is_set(), 1);
}

TEST_F(Translation, FreeInputFlagKeepsTheCallersBuffer) {
  char* text = ldap_strdup("caf\xC3\xA9");
  char* original = text;
  ber_len_t len = 5;
  // With 0 the input buffer stays with the caller, so original and text are two allocations and
  // both are freed below.
  ASSERT_EQ(xlate_utf8_to_local(&text, &len, 0), 0);
  EXPECT_NE(text, original);
  EXPECT_EQ(std::string(text, len), "caf\xE9");
  EXPECT_STREQ(original, "caf\xC3\xA9");
  free(original);
  free(text);
}

TEST_F(Translation, UnicodeRouteGivesTheSameText) {
  const std::string local = "caf\xE9 \xA3";
  const std::string utf8 = "caf\xC3\xA9 \xC2\xA3";
  for (const char* route : {"n", "y", "Yes"}) {
    setenv("LDAP_USE_UNICODE", route, 1);
    EXPECT_EQ(ber_to_utf8(local), utf8) << route;
    EXPECT_EQ(ber_to_local(utf8), local) << route;
  }
  // A character beyond 16 bits has no place in this code page.
  setenv("LDAP_USE_UNICODE", "y", 1);
  // The literal is split because a b directly after \x80 would be read as another hex digit. The
  // four-octet character becomes a single question mark.
  EXPECT_EQ(ber_to_local("a\xF0\x9F\x98\x80" "b"), "a?b");
  // 80 cannot start a UTF-8 character, so the conversion fails instead of substituting.
  EXPECT_EQ(ber_to_local("a\x80"), "rc=84");
}

TEST_F(Translation, PublicOperationsReportShortOutput) {
  char out[4];
  uint32_t inlen = 3, left = sizeof out;
  // Each character needs two octets, so two of the three fill the buffer. On return inlen counts
  // the unread input and left the unused room.
  ASSERT_EQ(ldap_xlate_local_to_utf8("\xE9\xE9\xE9", &inlen, out, &left), 160);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(inlen, 1u);  // the third character did not fit
  EXPECT_EQ(memcmp(out, "\xC3\xA9\xC3\xA9", 4), 0);
  inlen = 3;
  left = 2;
  // Three characters need six octets in UCS-2 and only two are free.
  ASSERT_EQ(ldap_xlate_local_to_unicode("Az\xE9", &inlen, out, &left), 160);
  inlen = 4;
  left = sizeof out;
  // Two-octet units with the high octet first: 00 41 is A and 00 E9 the accented e.
  ASSERT_EQ(ldap_xlate_unicode_to_local("\x00\x41\x00\xE9", &inlen, out, &left), 0);
  EXPECT_EQ(std::string(out, sizeof out - left), "A\xE9");
  inlen = 2;
  left = sizeof out;
  ASSERT_EQ(ldap_xlate_utf8_to_local("\xC3\xA9", &inlen, out, &left), 0);
  EXPECT_EQ(std::string(out, sizeof out - left), "\xE9");
  // UTF-8 cut inside a character: the input is reported truncated.
  inlen = 2;
  left = sizeof out;
  EXPECT_EQ(ldap_xlate_utf8_to_local("a\xC3", &inlen, out, &left), 161);
}

TEST(TranslationHandles, UnknownCodesetUsesTheProcessCodeset) {
  unsetenv("NLX_CODESET");
  setenv("NLXDIR", "/nonexistent-codeset-dir", 1);
  IconvHandle* h = iconv_open("UTF-8", "NO-SUCH-SET");
  ASSERT_NE(h, nullptr);
  // A null codeset marks a handle that works through the process codeset; opening it still
  // succeeds.
  EXPECT_EQ(h->codeset, nullptr);
  // The built-in process codeset copies bytes unchanged towards UTF-8.
  const char* in = "caf\xE9";
  uint32_t inleft = 4;
  char buf[8];
  char* out = buf;
  uint32_t outleft = sizeof buf;
  ASSERT_EQ(iconv(h, &in, &inleft, &out, &outleft), 0);
  EXPECT_EQ(std::string(buf, sizeof buf - outleft), "caf\xE9");
  EXPECT_EQ(inleft, 0u);
  iconv_close(h);
  EXPECT_EQ(iconv_close(nullptr), 0);
  // A code-page number without a table file is served by ICU.
  h = iconv_open("65001", "UTF-8");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->codeset, nullptr);
  in = "\xE2\x82\xAC";
  inleft = 3;
  out = buf;
  outleft = sizeof buf;
  ASSERT_EQ(iconv(h, &in, &inleft, &out, &outleft), 0);
  EXPECT_EQ(std::string(buf, sizeof buf - outleft), "\xE2\x82\xAC");
  iconv_close(h);
  // An encoding with shift states is left to the process codeset.
  h = iconv_open("UTF-8", "ISO-2022-JP");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->codeset, nullptr);
  iconv_close(h);
  char* os = ldap_get_os_codeset_name();
  ASSERT_NE(os, nullptr);
  // The name has at most 32 characters.
  EXPECT_LT(strlen(os), 33u);
  free(os);
}

TEST_F(Translation, ConcurrentTranslationsKeepTheirTexts) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      // Length and letter differ per thread, so text that strays from one conversion into another
      // is noticed.
      std::string local(100 + t, static_cast<char>('a' + t));
      local += "\xE9";
      std::string utf8(100 + t, static_cast<char>('a' + t));
      utf8 += "\xC3\xA9";
      for (int i = 0; i < 200; ++i) {
        // Each thread touches only its own counter, and the counters are read after all threads
        // have been joined, so no lock is needed.
        if (ber_to_utf8(local) != utf8 || ber_to_local(utf8) != local) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace qbscore
