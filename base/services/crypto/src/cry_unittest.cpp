// The service's own round-trip check, written as an XML report.
#include <cstdio>
#include <cstring>
#include <string>

#include "cry_tag.h"
#include "qbs_trace.h"
#include "qbscore/cry.h"

using qbs::kTraceError;

namespace {

struct Report {
  std::FILE* file;
  ~Report() {
    if (file) std::fclose(file);
  }
};

}  // namespace

// Enciphers and deciphers runs of "a" from length 1 up to largest_length and reports each case. A
// failed case is only written into the report; the return value is 1 when the report cannot be
// opened and 0 otherwise.
int32_t CRY_UnitTest(const char* crypto_type, const char* key_source, uint32_t largest_length,
                     const char* report_path) {
  Report report{report_path ? std::fopen(report_path, "w") : nullptr};
  if (!report.file) {
    QBS_TRACE(kTraceError, "Cannot open output file %s", report_path ? report_path : "(null)");
    return 1;
  }
  std::FILE* out = report.file;
  std::fprintf(out, "<UnitTest Implementation=\"PXU\" CryptoType=\"%s\" KeySource=\"%s\">\n",
               crypto_type ? crypto_type : "", key_source ? key_source : "");
  // Starts at 1 because CRY_Encrypt refuses empty plain text.
  for (uint32_t n = 1; n <= largest_length; ++n) {
    const std::string plain(n, 'a');
    std::fprintf(out, "<TestCase Length=\"%u\">\n", n);
    std::fprintf(out, "<InitialPlainText>%s</InitialPlainText>\n", plain.c_str());
    char* text = nullptr;
    uint32_t text_length = 0;
    int32_t rc = CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()), n, &text, &text_length,
                             crypto_type, key_source);
    if (rc != CRY_OK) {
      std::fprintf(out, "<Exception>Error code %d</Exception>\n</TestCase>\n", rc);
      continue;
    }
    // Length counts the Base64 alone while the element holds the tag as well: 16 characters under
    // AES128 make 32 sealed bytes and so 44 characters.
    std::fprintf(out, "<CipherText Length=\"%zu\">%.*s</CipherText>\n", qbs::cry::remainder_length(text, text_length),
                 static_cast<int>(text_length), text);
    unsigned char* back = nullptr;
    uint32_t back_length = 0;
    rc = CRY_Decrypt(text, text_length, &back, &back_length);
    // Freed before the result is looked at, so a failed decryption does not leak it.
    CRY_Free(text);
    if (rc != CRY_OK) {
      std::fprintf(out, "<Exception>Error code %d</Exception>\n</TestCase>\n", rc);
      continue;
    }
    // The length is compared first, so memcmp never reads past a shorter result.
    const bool same = back_length == n && std::memcmp(back, plain.data(), n) == 0;
    std::fprintf(out, "<FinalPlainText>%.*s</FinalPlainText>\n", static_cast<int>(back_length),
                 reinterpret_cast<const char*>(back));
    std::fprintf(out, "<Result>%s</Result>\n</TestCase>\n", same ? "Passed" : "Failed");
    CRY_Free(back);
  }
  std::fprintf(out, "</UnitTest>\n");
  return 0;
}
