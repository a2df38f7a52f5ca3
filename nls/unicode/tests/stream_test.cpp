// Unicode file streams, byte-order marks and resource bundles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "nls_test_support.h"

using namespace nls_test;

namespace {

// Exercises file streams, signature detection and resource bundles through the exported calls.
// Stream tests write real files in a directory named after the running test and read them back,
// either through the library or as raw bytes. Each fixture pins the default locale before it
// obtains any locale object, because the expected encodings and fallbacks depend on it. Since the
// directory outlives the test, a test that needs a file to be absent has to remove it first.
std::filesystem::path testRoot() {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  std::filesystem::path dir = root != nullptr ? root : std::filesystem::temp_directory_path();
  dir /= ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(dir);
  return dir;
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends and other control bytes as they are on disk, so the encoded bytes
  // can be compared exactly.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinDefaultLocale();
    int32_t status = 0;
    locale = getLocale(0, 0, 0, &status);
    // A fatal failure in SetUp keeps the test body from running, so the bodies use the locale
    // without checking it.
    ASSERT_NE(locale, nullptr);
  }
  LocalePtr locale;
};

TEST_F(StreamTest, WriteAndReadBackInTheFilesEncoding) {
  std::string path = (testRoot() / "text.txt").string();
  NLS2_Stream* out = NLS2_OpenStream(locale.get(), path.c_str(), "w", "ibm-37");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(NLS2_WriteString(locale.get(), u"Hi\n", 3, out), 3);
  EXPECT_GE(NLS2_Fputs(locale.get(), u"there", out), 0);
  // The file is read through a second handle while this stream is still open, so buffered output
  // has to reach it first.
  NLS2_Fflush(out);
  // EBCDIC 37 on disk; u_fputs adds a line end (EBCDIC new line, 0x25).
  EXPECT_EQ(readFile(path), "\xC8\x89\x25\xA3\x88\x85\x99\x85\x25");
  EXPECT_EQ(NLS2_CloseStream(locale.get(), out), 0);

  NLS2_Stream* in = NLS2_OpenStream(locale.get(), path.c_str(), "r", "ibm-37");
  ASSERT_NE(in, nullptr);
  char16_t line[16];
  // The line read stops after the line end, keeps it and adds a zero, so the buffer can be
  // compared as a terminated string.
  ASSERT_NE(NLS2_Fgets(locale.get(), in, line, 16), nullptr);
  EXPECT_EQ(std::u16string(line), u"Hi\n");
  char16_t rest[16];
  // ReadString is asked for exactly five units and the result is built from that count, so the
  // comparison does not depend on a terminator.
  EXPECT_EQ(NLS2_ReadString(locale.get(), in, rest, 5), 5);
  EXPECT_EQ(std::u16string(rest, 5), u"there");
  // After the rewind the next read starts at "Hi" again, not at the line end that follows "there".
  NLS2_Frewind(in);
  EXPECT_EQ(NLS2_ReadString(locale.get(), in, rest, 2), 2);
  EXPECT_EQ(std::u16string(rest, 2), u"Hi");
  EXPECT_EQ(NLS2_CloseStream(locale.get(), in), 0);
}

TEST_F(StreamTest, LocaleCheckComesFirst) {
  std::filesystem::path path = testRoot() / "never.txt";
  // A file left by an earlier run would make the existence check below fail even if the refused
  // open created nothing.
  std::filesystem::remove(path);
  NLS2_Locale* gone = releasedLocale();
  EXPECT_EQ(NLS2_OpenStream(gone, path.c_str(), "w", "utf-8"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));

  NLS2_Stream* stream = NLS2_OpenStream(locale.get(), path.c_str(), "w", "utf-8");
  ASSERT_NE(stream, nullptr);
  char16_t buffer[4];
  // With a released locale, calls that return a count give 0 and Fgets gives null, although the
  // stream itself is valid.
  EXPECT_EQ(NLS2_WriteString(gone, u"ab", 2, stream), 0);
  EXPECT_EQ(NLS2_Fputs(gone, u"ab", stream), 0);
  EXPECT_EQ(NLS2_Fgets(gone, stream, buffer, 4), nullptr);
  EXPECT_EQ(NLS2_ReadString(gone, stream, buffer, 4), 0);
  // A refused close leaves the stream open and usable.
  EXPECT_EQ(NLS2_CloseStream(gone, stream), NLS2_INVALID_LOCALE);
  EXPECT_EQ(NLS2_WriteString(locale.get(), u"ok", 2, stream), 2);
  EXPECT_EQ(NLS2_CloseStream(locale.get(), stream), 0);
  // Just "ok" is in the file, which shows that the refused writes of "ab" left no bytes behind.
  EXPECT_EQ(readFile(path), "ok");
  EXPECT_EQ(NLS2_CloseStream(locale.get(), nullptr), 0);
}

TEST(UnicodeSignature, Detection) {
  struct Case {
    // The literals are split after the signature because a hex escape takes in every hex digit
    // that follows, and "A" is one.
    std::string bytes;
    const char* name;
    int32_t length;
  } cases[] = {
      {"\xEF\xBB\xBF" "A", "UTF-8", 3},
      {"\xFF\xFE" "A", "UTF-16LE", 2},
      {"\xFE\xFF\x00" "A", "UTF-16BE", 2},
      {"ABCD", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Both start at -1, a value no case expects, so a call that leaves them unset is noticed, also
    // for "ABCD", where length must become 0.
    int32_t length = -1, status = -1;
    const char* name = NLS2_detectUnicodeSignature(
        c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &length, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(length, c.length);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinDefaultLocale();
    package = NLS_TEST_BUNDLES;  // the directory of the compiled test bundles
  }
  std::string package;
};

TEST_F(BundleTest, MessagesFollowTheLocaleWithFallback) {
  struct Case {
    uint32_t languageId;
    const char* key;
    std::u16string text;
  } cases[] = {
      {0x01140002u, "greeting", u"Hallo"},  // de_DE falls back to de
      {0x01140002u, "farewell", u"Goodbye"},  // and then to root
      {0x0188000Bu, "greeting", u"\u3053\u3093\u306b\u3061\u306f"},
      {0x03480001u, "greeting", u"Hello"},  // no en bundle: root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.languageId << " " << c.key);
    int32_t status = -1;
    LocalePtr locale = getLocale(c.languageId, 0, 0, &status);
    ASSERT_NE(locale, nullptr);
    NLS2_UResourceBundle* bundle = NLS2_ResourceOpen(package.c_str(), locale.get(), &status);
    ASSERT_NE(bundle, nullptr);
    EXPECT_LE(status, 0);  // fallbacks are warnings
    int32_t length = -1;
    const char16_t* text = NLS2_GetStringByKey(bundle, c.key, &length, &status);
    ASSERT_NE(text, nullptr);
    EXPECT_LE(status, 0);
    // The text is copied by its reported length and compared before the bundle is closed, so the
    // pointer is not used afterwards.
    EXPECT_EQ(std::u16string(text, static_cast<size_t>(length)), c.text);
    NLS2_ResourceClose(bundle);
  }
}

TEST_F(BundleTest, MissingKeyReleasedLocaleAndMissingPackage) {
  int32_t status = -1;
  LocalePtr locale = getLocale(0x01140002u, 0, 0, &status);
  NLS2_UResourceBundle* bundle = NLS2_ResourceOpen(package.c_str(), locale.get(), &status);
  ASSERT_NE(bundle, nullptr);
  int32_t length = 0;
  // The bundle opens normally here; the key is absent from it and from its fallbacks, so the
  // lookup fails and not the open.
  EXPECT_EQ(NLS2_GetStringByKey(bundle, "no.such.key", &length, &status), nullptr);
  EXPECT_EQ(status, 2);  // ICU's missing-resource status
  NLS2_ResourceClose(bundle);

  EXPECT_EQ(NLS2_ResourceOpen(package.c_str(), releasedLocale(), &status), nullptr);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);

  // The empty last component gives the path a trailing separator. testRoot() creates its own
  // directory but not "nothing" below it, so there is no package to open.
  std::string nowhere = (testRoot() / "nothing" / "").string();
  EXPECT_EQ(NLS2_ResourceOpen(nowhere.c_str(), locale.get(), &status), nullptr);
  EXPECT_GT(status, 0);
}

}  // namespace
