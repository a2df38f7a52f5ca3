// Free-text dates and times to the engine's 16-character time stamp.
#pragma once

// The stamp "YYYMMDDhhmmss000" of text in new storage of 20 bytes (free with
// QAV0_FreeStorage); fields not found are 0. Null for a null text.
char* QAV0_StringToQuendalTime(const char* text);
