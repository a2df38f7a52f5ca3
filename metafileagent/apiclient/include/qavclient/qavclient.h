/* Client library of the metafile agent's API data provider: an outside program feeds
 * rows and answers requests through these plain calls. Unless a call says otherwise it
 * returns 1 for success and 0 for failure, and writes its status number (0 for success)
 * into the optional integer its last argument points to. */
#ifndef QAVCLIENT_QAVCLIENT_H
#define QAVCLIENT_QAVCLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

#define QAVCLIENT_EXPORT __attribute__((visibility("default")))

typedef struct DP_API_Handle DP_API_Handle;

QAVCLIENT_EXPORT DP_API_Handle* dp_AllocateHandle(int* status);
QAVCLIENT_EXPORT int dp_FreeHandle(DP_API_Handle* handle, int* status);
QAVCLIENT_EXPORT int dp_ResetHandle(DP_API_Handle* handle, int* status);
QAVCLIENT_EXPORT int dp_OpenSession(DP_API_Handle* handle, int* status);
QAVCLIENT_EXPORT int dp_CloseSession(DP_API_Handle* handle, int* status);

QAVCLIENT_EXPORT int dp_AllocateBuffer(DP_API_Handle* handle, char** user, int size, int* status);
QAVCLIENT_EXPORT int dp_FreeBuffer(char* user, int* status);
QAVCLIENT_EXPORT int dp_ClearBuffer(char* user, int* status);

/* Request fields and replies. A data type of 1 formats the integer at data (2 bytes
 * when size is 2, else 4) as decimal text; any other type copies size bytes of text. */
QAVCLIENT_EXPORT int dp_FormatBufferData(char* user, const void* data, int size, int type,
                                         int* status);
QAVCLIENT_EXPORT int dp_RecvReply(char* user, int* size, int* status);

/* Data-provider session: a null handle works on a handle of that call alone. */
QAVCLIENT_EXPORT int dp_BeginInput(DP_API_Handle* handle, const char* application,
                                   const char* group, int* status);
QAVCLIENT_EXPORT int dp_BeginInputSource(DP_API_Handle* handle, const char* application,
                                         const char* group, const char* source, int* status);
QAVCLIENT_EXPORT int dp_EndInput(DP_API_Handle* handle, int* status);
QAVCLIENT_EXPORT int dp_BeginSample(DP_API_Handle* handle, int* status);
QAVCLIENT_EXPORT int dp_EndSample(DP_API_Handle* handle, int* status);
QAVCLIENT_EXPORT int dp_InputData(char* user, int* status);
QAVCLIENT_EXPORT int dp_ClearPriorData(DP_API_Handle* handle, int* status);
QAVCLIENT_EXPORT int dp_SetSourceName(DP_API_Handle* handle, const char* name, int* status);

/* Answering the agent's requests: a null handle accepts on every handle. */
QAVCLIENT_EXPORT int dp_AcceptRequest(DP_API_Handle* handle, int enable, int wait, int* status);
QAVCLIENT_EXPORT int dp_ReceiveRequest(DP_API_Handle* handle, int synchronous, char* buffer,
                                       int size, int* id, int* received, int* status);
QAVCLIENT_EXPORT int dp_SendRequestResult(DP_API_Handle* handle, int* id, const char* text,
                                          int size, int* status);
QAVCLIENT_EXPORT int dp_ReturnData(DP_API_Handle* handle, int* id, char* reply, int* status);
QAVCLIENT_EXPORT int dp_CancelRequest(DP_API_Handle* handle, int* id, int* status);

/* Console requests; they need no handle. The reply parameter buffer (may be null)
 * receives at most 80 bytes with the terminator. */
QAVCLIENT_EXPORT int dp_CheckAPIserverStatus(int* status, char* parameter);
QAVCLIENT_EXPORT int dp_Ping(int* status);
QAVCLIENT_EXPORT int dp_Define(const char* name, int accept, int* status);
QAVCLIENT_EXPORT int dp_Redefine(const char* name, int accept, int* status);

/* Command history in ./QAVPINIT_<parent pid>: the handle key between runs of the
 * command programs one parent starts. They report nothing. */
QAVCLIENT_EXPORT void dp_SaveCommandEnvironment(DP_API_Handle* handle, const char* application);
QAVCLIENT_EXPORT void dp_GetCommandEnvironment(DP_API_Handle* handle, const char* application,
                                               const char* boot_time);
QAVCLIENT_EXPORT void dp_ClearCommandEnvironment(DP_API_Handle* handle);

/* Always returns 0. Without a buffer the text goes to the standard output. */
QAVCLIENT_EXPORT int dp_ShowMessage(int number, char* buffer, int size);
QAVCLIENT_EXPORT int dp_WriteVerboseMessage(const char* text);

#ifdef __cplusplus
}
#endif

#endif
