// The MSG2 message log of the engine and its national-language messages.
#pragma once

#include <cstddef>

// Opens the message base (QAVP_RB_PATH, QAVP_MSG_BUNDLE) and writes QAV0500I: 0 when
// open (also when it was already), else the open's result.
int QAV0_OpenMSG2();
// 0; writes nothing.
int QAV0_WriteMSG2();
// Writes QAV0501I and closes the message base; 0.
int QAV0_CloseMSG2();

// Message kinds of QAV0_NLS2_Message.
enum {
  QAV_MSG_GENERATION = 2,
  QAV_MSG_PROVIDER_LOG = 3,
  QAV_MSG_CONSOLE = 4,
  QAV_MSG_SOCKET = 5,
  QAV_MSG_VALIDATION = 6,
};
// The message of the kind and number from the resource bundles, formatted for the locale
// with up to five parameters (null or empty ones show "?"), into out (at most
// out_size - 1 bytes and a terminator; UTF-8 for provider log messages, the default
// code page otherwise). The empty text on any failure.
void QAV0_NLS2_Message(int kind, char* out, size_t out_size, int number, const char* p1,
                       const char* p2, const char* p3, const char* p4, const char* p5);
