// The data message of a source's current row (dp_data).
#pragma once

struct SourceEntry;
struct DCHcomm;

// Completes the source's row (defaults of empty attributes, the engine attributes
// "_DataSourceName", "_MonitorFileName" and "_LocalTimeStamp") and sends it as one dp_data
// request from the source's own output buffer; the row's values are cleared after the
// send. The outcome is the status of the communication handle: 0 also when there was no
// value to send (nothing is sent then, unless the source sends its no-data report).
void QAVP_DoDPdata(SourceEntry* source, DCHcomm* comm);
