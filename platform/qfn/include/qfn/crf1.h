// Console commands, the argument parser and parameter files.
//
// A component registers a command ("qtr1") and its subcommands ("status", "resolve"), each
// with a handler. A console session executes a line "command subcommand arguments...":
// the handler gets the argument text, an output formatter and the command record, and
// returns the command's status. The output is read back one line per CRF1_Fetch.
// Command and subcommand names are matched ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qfn/bss1.h"

struct CRF1_Command;  // a registered command
struct CRF1_Session;  // a console session

// What a handler learns about the command it runs.
struct CRF1_Record {
  const char* command;     // command name as registered
  const char* subcommand;  // subcommand name as registered
  void* commandData;       // data given to CRF1_Register
  void* data;              // data given to CRF1_Subcommand
};

typedef int (*CRF1_Handler)(const char* arguments, BSS1_Format* output, const CRF1_Record* record);

inline constexpr size_t CRF1_LINE_MAX = 1024;  // longest line CRF1_Fetch gives
inline constexpr size_t CRF1_OUTPUT_MAX = 1024 * 1024;  // output kept per command; the rest is dropped

inline constexpr int CRF1_STATUS_DUPLICATE = 1;
inline constexpr int CRF1_STATUS_UNKNOWN = 2;  // no such command or subcommand
inline constexpr int CRF1_STATUS_BADARG = 3;
inline constexpr int CRF1_STATUS_END = 4;      // CRF1_Fetch: no more output

inline constexpr int LEX1_STATUS_MISSING = 1;   // fewer positional arguments than required
inline constexpr int LEX1_STATUS_TOOLONG = 2;   // an argument longer than LEX1_TOKEN_MAX - 1
inline constexpr int LEX1_STATUS_BADQUOTE = 3;  // a quote without its closing quote
inline constexpr size_t LEX1_TOKEN_MAX = 1024;

// One parsed argument, NUL-terminated.
struct LEX1_Token {
  char text[LEX1_TOKEN_MAX];
  size_t length;
};

extern "C" {

// Registers the command name with its help text. r1, r2, r3 are reserved (pass 0).
// CRF1_STATUS_DUPLICATE (and the existing command) when the name is taken.
int CRF1_Register(CRF1_Command** command, int r1, void* data, const char* name, int r2,
                  const char* help, int r3);
// Adds a subcommand. r1, r2 are reserved (pass 0).
int CRF1_Subcommand(CRF1_Command* command, CRF1_Handler handler, void* data, const char* name,
                    int r1, const char* help, int r2);

// A console session.
int CRF1_New(CRF1_Session** session);
// Runs one command line; gives the handler's status, or CRF1_STATUS_UNKNOWN (with a message
// in the output) when the command or subcommand is not registered. A command without a
// subcommand lists its subcommands. Output of an earlier line not yet fetched is dropped.
int CRF1_Execute(CRF1_Session* session, const char* line);
// Copies the next output line (without its line end, NUL-terminated, at most
// CRF1_LINE_MAX - 1 characters and size - 1) into buffer. 0 while lines remain, else
// CRF1_STATUS_END. A longer line is given in pieces.
int CRF1_Fetch(CRF1_Session* session, char* buffer, size_t size);
int CRF1_Delete(CRF1_Session* session);

// Parses positional arguments from *arguments: words separated by blanks, a double-quoted
// part keeping its blanks (quotes removed). Reads at most maximum words into tokens (an array
// of maximum entries), advancing *arguments past them. Fewer than minimum gives
// LEX1_STATUS_MISSING: quietly when no word was left (so a loop can read one word per call
// until the end), else with a message to output (may be null). Other errors also write
// their message to output. flags and r1..r3 are reserved (pass 0).
// 0 when the arguments parsed; *count (may be null) gets the number of words read.
int LEX1_Parse(BSS1_Format* output, const char** arguments, int maximum, int minimum,
               unsigned flags, LEX1_Token* tokens, int* count, void* r1, void* r2, void* r3);

// ---- Parameter files ----------------------------------------------------------------------

struct PRM1_File;
inline constexpr int PRM1_STATUS_END = 1;
inline constexpr int PRM1_STATUS_OPEN = 2;
inline constexpr int PRM1_STATUS_BADARG = 3;

// Opens a text file (the path goes through the suite's path helper).
int PRM1_OpenFile(PRM1_File** file, const char* path);
// Reads one line (without its line end, NUL-terminated, cut to size - 1; the rest of a
// longer line is skipped). 0, or PRM1_STATUS_END at the end of the file.
int PRM1_ReadFile(PRM1_File* file, char* buffer, size_t size);
int PRM1_CloseFile(PRM1_File* file);

}  // extern "C"
