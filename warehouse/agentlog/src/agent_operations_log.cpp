#include "qysagent/agent_operations_log.h"

#include "qgn/oplog.h"

void JQAgentOperationsLog::insertRecord(const char* messageId, const char* text,
                                        const char* origin) {
  Vexo_insert_log(messageId, text, origin);
}
