// Message catalogues: a message found by its identifier in an XML catalogue of the user's
// locale, its parameters put in, its markup for line breaks and tabs turned into
// characters, converted to the console's code page and printed or handed back.
//
// The catalogue is <QCLFILEPATH>\<locale>\<file>; the locale's own directory is tried
// first, then its parent locale's, then "en_US". A catalogue found nowhere ends the
// process with exit status 9; one that is empty or does not parse, with 8.
#pragma once

// The catalogue of messages common to every command, taken when a caller names none.
inline constexpr const char* QCL_COMMON_CATALOGUE = "qclcliErr.xml";
inline constexpr const char* QCL_LOGIN_CATALOGUE = "qclloginErr.xml";
inline constexpr const char* QCL_USAGE_CATALOGUE = "qclsitUsg.xml";

// The message whose identifier holds messageId (three digits and a type letter) at its
// seventh to tenth characters. With display nonzero it is printed (each paragraph after a
// line feed, later ones after two; one more line feed at the end when newline is 1) and
// null is returned; with display 0 nothing is printed and the text of its last paragraph
// is returned, from malloc, of at least 2048 bytes, which the caller frees. A message that
// is not found prints nothing and gives null.
char* displayMsg(const char* messageId, char** parameters, const char* catalogue, int display,
                 int parameterCount, int newline);

// The message whose identifier equals messageId, always printed, with a final line feed.
// Returns null.
char* displayCliXmlMsg(const char* messageId, char** parameters, const char* catalogue,
                       int parameterCount);

// Replaces "<BR/>" and "<br/>" by line feeds, then "<TAB/>" and "<tab/>" by tabs, in text
// itself, and copies the result to out, which is at least as long as text. Returns 0.
int translateWhitsSpace(char* text, char* out);

// The catalogue text (UTF-16, NUL-terminated) with the contents of Copyright, MsgText
// and p elements turned into character data and the non-translatable markers removed, as
// a new UTF-8 text in *utf8 (from malloc, freed by the caller). Returns 0; 1 when text or
// utf8 is null or no storage is left.
int fillWithCDATA(const char16_t* text, char** utf8);
