// Unicode file streams under a locale check; the locale takes no part in the
// stream's conversion.
#include <unicode/ustdio.h>

#include "nls2_internal.h"
#include "trace.h"

extern "C" {

NLS2_Stream* NLS2_OpenStream(NLS2_Locale* locale, const char* fileName,
                             const char* permissions, const char* encoding) {
  NLS2_TRACE_FUNCTION();
  // Null stands for an unlisted locale as well as for a file that cannot be opened; the trace
  // message is written for the second case only.
  if (NLS2_ValidateLocale(locale) != 0) return nullptr;
  UFILE* file = u_fopen(fileName, permissions, nullptr, encoding);
  if (file == nullptr) NLS2_TRACE(qlctext::kTraceDetail, "Cannot open %s", fileName);
  return file;
}

int32_t NLS2_CloseStream(NLS2_Locale* locale, NLS2_Stream* stream) {
  NLS2_TRACE_FUNCTION();
  // The check comes before the close, so with an unlisted locale the stream stays open and still
  // belongs to the caller.
  if (NLS2_ValidateLocale(locale) != 0) RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_LOCALE));
  if (stream != nullptr) u_fclose(stream);
  RAS1_RETURN(static_cast<int32_t>(0));
}

int32_t NLS2_WriteString(NLS2_Locale* locale, const char16_t* text, int32_t length,
                         NLS2_Stream* stream) {
  NLS2_TRACE_FUNCTION();
  if (NLS2_ValidateLocale(locale) != 0) RAS1_RETURN(static_cast<int32_t>(0));
  RAS1_RETURN(u_file_write(text, length, stream));
}

// The text runs to its zero unit and ICU writes a newline after it, whereas NLS2_WriteString
// writes the given number of units and adds nothing.
int32_t NLS2_Fputs(NLS2_Locale* locale, const char16_t* text, NLS2_Stream* stream) {
  NLS2_TRACE_FUNCTION();
  if (NLS2_ValidateLocale(locale) != 0) RAS1_RETURN(static_cast<int32_t>(0));
  RAS1_RETURN(u_fputs(text, stream));
}

// bufferLength includes the terminator: 80 allows at most 79 units, fewer when a newline comes
// first. Null means end of input or an unlisted locale.
char16_t* NLS2_Fgets(NLS2_Locale* locale, NLS2_Stream* stream, char16_t* buffer,
                     int32_t bufferLength) {
  NLS2_TRACE_FUNCTION();
  if (NLS2_ValidateLocale(locale) != 0) return nullptr;
  return u_fgets(buffer, bufferLength, stream);
}

// Unlike NLS2_Fgets, this does not stop at a newline or add a terminator, so the returned count
// marks the end of the text.
int32_t NLS2_ReadString(NLS2_Locale* locale, NLS2_Stream* stream, char16_t* buffer,
                        int32_t count) {
  NLS2_TRACE_FUNCTION();
  if (NLS2_ValidateLocale(locale) != 0) RAS1_RETURN(static_cast<int32_t>(0));
  RAS1_RETURN(u_file_read(buffer, count, stream));
}

void NLS2_Fflush(NLS2_Stream* stream) {
  NLS2_TRACE_FUNCTION();
  u_fflush(stream);
}

void NLS2_Frewind(NLS2_Stream* stream) {
  NLS2_TRACE_FUNCTION();
  u_frewind(stream);
}

}  // extern "C"
