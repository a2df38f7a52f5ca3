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

/* Always returns 0. Without a buffer the text goes to the standard output. */
QAVCLIENT_EXPORT int dp_ShowMessage(int number, char* buffer, int size);
QAVCLIENT_EXPORT int dp_WriteVerboseMessage(const char* text);

#ifdef __cplusplus
}
#endif

#endif
