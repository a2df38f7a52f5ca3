// QPL::String, the deploy library's text: UTF-16 code units (char16_t) and a terminating
// 0 unit. Narrow text is converted at the edges only, through one process-wide locale of
// the national-language layer (code page 943 converts as 932, 33722 as UTF-8).
//
// Index and length faults throw QPL::IndexOutOfBoundsException (file "qplstr").
#pragma once

#include <cstdint>
#include <iosfwd>

#include "qpl/array.h"

struct NLS2_Locale;

namespace QPL {

class CharStar;
namespace detail {
class OutputText;
}

class String {
 public:
  static const unsigned int NPOS = 0xFFFFFFFFu;

  String();
  String(const String& s);
  String(const String& s, unsigned int n);  // the first n units (all of s when n is larger)
  String(const char* s);                    // converted from the local code page; null: empty
  String(const char* s, unsigned int n);    // at most n bytes, a NUL ends them early
  String(const char16_t* s);                // 0-terminated UTF-16; null: empty
  String(String&& s);  // s is left empty
  virtual ~String();

  String& operator=(const String& s);
  String& operator=(String&& s);
  String& operator=(const char16_t* s);
  String& assign(const String& s);
  String& assign(const String& s, unsigned int n);
  String& assign(const char16_t* s);
  String& assign(const char16_t* s, unsigned int n);  // exactly n units
  String& assign(const char* s, unsigned int n);
  String& assign(const char* s);
  String& clear();

  unsigned int length() const { return units_.getSize() - 1; }
  unsigned int size() const { return length(); }
  const char16_t* getData() const { return units_.getData(); }
  char16_t operator[](unsigned int i) const;
  char16_t operator[](unsigned int i);
  CharStar c_str() const;

  unsigned int find(char16_t c, unsigned int pos) const;
  unsigned int find(char c, unsigned int pos) const;
  // The first c at or after pos that is not escaped by an odd run of esc before it.
  unsigned int find(char16_t c, char16_t esc, unsigned int pos) const;
  unsigned int find(const String& s, unsigned int pos) const;
  unsigned int rfind(char16_t c) const;

  // The unit takes the terminator's place and a terminator follows it; inline, as texts
  // are often built a unit at a time.
  String& append(char16_t c) {
    units_.replaceLastAndAppend(c, u'\0');
    return *this;
  }
  String& append(const String& s);
  String& append(const String& s, unsigned int n);
  String& erase(unsigned int pos, unsigned int n);
  String& erase(unsigned int pos);
  String& trim();
  // Every unit preceded by esc stands for itself: "a\[b" gives "a[b", "\\" gives "\".
  String& removeEscapes(char16_t esc);
  String& insertEscapes(char16_t esc, const String& specials);
  String& toUpper();
  String& toLower();
  String substr(unsigned int pos, unsigned int n) const;
  String substr(unsigned int pos) const;

  static int compare(const String& a, const String& b);
  static int compare(const char16_t* a, const char16_t* b);
  static String replace(const String& text, const String& what, const String& with);
  static char16_t* createUnicodeString(const char* s);
  static char16_t* createUnicodeString(const char* s, unsigned int n);
  static char16_t* copyUnicodeString(const char16_t* s);
  static void releaseUnicodeString(char16_t* s);
  static bool isWhiteSpace(char16_t c);
  static bool convertToInt(const String& s, int* value);

 private:
  // A child's output becomes a text through the process's locale, without a copy.
  friend class detail::OutputText;

  static bool initialize();
  static NLS2_Locale* locale();
  static void outOfBounds(int line);

  static bool _initialized;
  static NLS2_Locale* _locale;

  Array<char16_t> units_;  // the text and one 0 unit
};

String operator+(const String& a, const String& b);
bool operator==(const String& a, const String& b);
bool operator==(const String& a, const char* b);
bool operator==(const char* a, const String& b);
bool operator!=(const String& a, const String& b);
// Units 1 to 127 as bytes, every other unit as "\x%04X".
std::ostream& operator<<(std::ostream& out, const String& s);

// Owns a narrow copy of a text (array new/delete); copies are deep.
class CharStar {
 public:
  explicit CharStar(const char* s);
  CharStar(const CharStar& other);
  CharStar& operator=(const CharStar& other);
  ~CharStar();
  operator const char*() const { return text_; }
  operator char*() const { return text_; }

 private:
  char* text_ = nullptr;
};

}  // namespace QPL
