// The data-collector client as plain C calls: a provider's dp_* calls and a consumer's
// dc_* calls. Each call but the subscriptions makes its own client for the one request;
// a subscription returns a handle that the later calls of the same subscription take,
// until its destroy call. DCH_api_init precedes the first subscription call.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int dp_register(int* status, const char* metafile);
int dp_online(int* status, int* handle, const char* application, const char* attribute_group,
              const char* source_name);
int dp_formatData(int* status, char** work_buffer, int* row_size, const char* attribute_name,
                  const void* value, int value_size, char type);
int dp_data(int* status, int handle, int16_t control_field, char** work_buffer);
int dp_actionData(int* status, int handle, int16_t control_field, char** work_buffer,
                  int16_t read_timeout, int16_t retry);
int dp_offline(int* status, int handle);
int dp_unregister(int* status, const char* application);
int dp_cancel(int* status, void* ignored);
void dp_waitForAction(void* ignored);
void dp_provideActionResults(void* ignored, void* ignored_too);

void* dc_waitOnDataInitialize(const char* application, const char* attribute_group);
int dc_waitOnData(void* handle, char* buffer, int16_t length);
int dc_waitOnDataCancel(void* handle);
int dc_waitOnDataDestroy(void* handle);
void* dc_waitForDPStatusInitialize(void);
char* dc_waitForDPStatus(void* handle);
int dc_waitForDPStatusDestroy(void* handle);
// The text is the caller's (free); 0 success, 1 failure with a null text and length 0.
int dc_getApplications(int* length, char** text, const char* application, int16_t wait_seconds);
int dc_getApplAttributes(int* length, char** text, const char* application, int16_t wait_seconds);
int dc_getApplHelp(int* length, char** text, const char* application, int16_t wait_seconds);
int dc_provideAction(int16_t type, const char* owner, const char* node, const char* subnode,
                     const char* name, int32_t action_id, int16_t utf8, const char* parameters);
int dc_waitForActionResults(int32_t action_id);
int dc_sendApplNameList(void);
int dc_deferReportRequest(void* request, int32_t action_id, int32_t now,
                          const char* application_key, const char* table, const char* source);

void DCH_api_init(void);
void DCH_api_destroy(void);
void DCH_shutdown(void);

#ifdef __cplusplus
}
#endif
