// The status messages of the API client and dp_ShowMessage.
#include <cstdio>
#include <cstring>
#include <string>

#include "client.h"

namespace {

struct Message {
  int number;
  const char* text;
};

// Numbers without a text of their own show their id alone ("QAVPA15 ").
constexpr Message kMessages[] = {
    {0, "QAVPA00I Function completed successfully"},
    {1, "QAVPA01E Input handle is invalid"},
    {2, "QAVPA02E Input parameter is invalid #"},
    {3, "QAVPA03E Required input parameter not specified"},
    {4, "QAVPA04E Startup configuration error"},
    {5, "QAVPA05E Unsupported startup configuration specified"},
    {6, "QAVPA06E Unable to obtain main control block storage"},
    {7, "QAVPA07E Unable to obtain data transport buffer storage"},
    {8, "QAVPA08E Local machine host name cannot be resolved to IP address"},
    {9, "QAVPA09E Local Winsock/RPC initialization failed, errno #"},
    {10, "QAVPA10W DP API server inactive"},
    {11, "QAVPA11E API request timed out or API DP server inactive at #"},
    {12, "QAVPA12E Unable to obtain API handle storage"},
    {13, "QAVPA13E API request logic sequence error"},
    {14, "QAVPA14E Required input parameter not specified"},
    {20, "QAVPA20E dp_ShowMessage no message ID specified"},
    {21, "QAVPA21I dp_Ping successful"},
    {24, "QAVPA24E dp_OpenSession input handle contains active connection"},
    {25, "QAVPA25E dp_OpenSession connection failed to target API DP server at #"},
    {30, "QAVPA30W dp_Define application already defined to DP"},
    {31, "QAVPA31E dp_Define metafile not found"},
    {32, "QAVPA32E dp_Define metafile specification error"},
    {33, "QAVPA33W dp_Define application already known to agent or in use by another DP"},
    {34, "QAVPA34E dp_Redefine application currently not defined"},
    {35, "QAVPA35E dp_Redefine metafile not found"},
    {36, "QAVPA36E dp_Redefine metafile specification error"},
    {38, "QAVPA38E dp_SetSourceName input name missing or invalid"},
    {39, "QAVPA39E dp_SetSourceName input name processing failed"},
    {40, "QAVPA40E Input buffer pointer is invalid"},
    {41, "QAVPA41E Input buffer was not allocated to the active handle provided"},
    {42, "QAVPA42E Input buffer storage was not allocated by dp_AllocateBuffer API"},
    {43, "QAVPA43E dp_AllocateBuffer input parameter is invalid"},
    {44, "QAVPA44E dp_AllocateBuffer failed because of insufficient storage"},
    {45, "QAVPA45W dp_FormatBufferData detects no input data. Nothing formatted."},
    {46, "QAVPA46E dp_FormatBufferData input data size is invalid"},
    {47,
     "QAVPA47E dp_FormatBufferData insufficient room remains in buffer to contain formatted input "
     "data"},
    {49, "QAVPA49E dp_BeginInput source name value is invalid"},
    {50,
     "QAVPA50E dp_BeginInput requires application name and attribute group parameter "
     "specifications"},
    {51, "QAVPA51E dp_BeginInput specified application not found"},
    {52, "QAVPA52E dp_BeginInput specified attribute group not found"},
    {53, "QAVPA53E dp_BeginInput API server application initialization unsuccessful"},
    {54, "QAVPA54E dp_BeginInput API server application registration with DCH unsuccessful"},
    {56,
     "QAVPA56E Ambiguous dp_EndInput rejected. None or more than one active dp_BeginInput "
     "outstanding without sufficient qualifying input parameter."},
    {57,
     "QAVPA57W dp_EndInput specified application is not active. dp_BeginInput was not performed."},
    {58, "QAVPA58E dp_EndInput API server application unregistration with DCH unsuccessful"},
    {71,
     "QAVPA71I None or more than one active application outstanding. API target is ambiguous "
     "without qualification."},
    {72, "QAVPA72E dp_Input data transfer I/O error"},
    {73, "QAVPA73E dp_InputData or dp_ReturnData input buffer contains no data"},
    {74, "QAVPA74E dp_InputData or dp_ReturnData input buffer is invalid"},
    {75, "QAVPA75E dp_Input local transport setup unsuccessful"},
    {76, "QAVPA76W dp_Input data truncated to maximum buffer size 2048"},
    {80, "QAVPA80I dp_RecvReply no data available to receive"},
    {81, "QAVPA81E dp_ReceiveRequest input buffer size invalid."},
    {82, "QAVPA82I dp_ReceiveRequest no activity request outstanding."},
    {83, "QAVPA83W dp_ReceiveRequest received request data truncated to input buffer size."},
    {84, "QAVPA84W dp_SendRequestResult data truncated to supported maximum."},
    {85, "QAVPA85W dp_SendRequestResult request not found or no longer outstanding."},
    {90, "QAVPA90E API client is incompatible and unsupported by the active API DP server"},
    {92, "QAVPA92E API DP server unable to send application data to DCH, input data discarded"},
    {93, "QAVPA93E API DP server detected data field format error in input data record"},
    {94, "QAVPA94E API DP server detected processing state logic error"},
};

std::string message_text(int number) {
  if (number < 0 || number > 99) return "QAVPAxx Invalid message code";
  for (const Message& message : kMessages) {
    if (message.number == number) return message.text;
  }
  char placeholder[16];
  std::snprintf(placeholder, sizeof placeholder, "QAVPA%02d ", number);
  return placeholder;
}

}  // namespace

extern "C" int dp_ShowMessage(int number, char* buffer, int size) {
  std::string text = message_text(number);
  std::string parameter = qavclient::take_message_parameter();
  if (!parameter.empty()) {
    if (text.starts_with('$')) text.insert(0, parameter);
    if (auto dollar = text.find('$'); dollar != std::string::npos) text[dollar] = ' ';
    if (auto hash = text.find('#'); hash != std::string::npos) text.replace(hash, 1, parameter);
  }
  if (buffer == nullptr) {
    std::printf("%s\n", text.c_str());
  } else if (size > static_cast<int>(text.size())) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  } else if (size > 1) {
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(size - 1));
  }
  return 0;
}
