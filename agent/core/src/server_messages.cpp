// Messages of the agent's RPC server routine; each is one error-trace line.
#include "qgn/server_messages.h"

#include "qfn/ras1.h"

// Formats the server routine's messages, each as one trace line at error level, and returns.
// Nothing here ends or resumes the server: where a text announces a shutdown, acting on it is left
// to the caller. Strings go straight to %s, so they must be valid terminated text, and a status is
// shown in hexadecimal without a prefix, 16 as 10.
void JQRA_msg_server_usage(const char* usage) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "JQRA Server: Usage: %s\n", usage);
}
void JQRA_msg_server_unrecerr(uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "JQRA Server: unrecoverable error, %x\n", status);
}
// The text names the value before the argument, so the two are passed on in the reverse of the
// parameter order.
void JQRA_msg_bad_arg(const char* argument, const char* value, uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR,
             "JQRA Server: unsupported value, %s, for argument, %s;  error, %x. Server shutting down\n",
             value, argument, status);
}
void JQRA_msg_transport_not_implemented(const char* transport, uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR,
             "JQRA Server: %s transport is not implemented in this runtime configuration; error, %x. Server execution continues\n",
             transport, status);
}
// The format uses %lx, so the status is widened to unsigned long to match; a bare uint32_t would
// not fit it where long has 64 bits.
void JQRA_msg_family_not_supported(const char* family, uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR,
             "JQRA Server: family, %s, not supported in this runtime configuration; status, %lx. Server execution continues\n",
             family, static_cast<unsigned long>(status));
}
void JQRA_msg_no_transports(uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "JQRA Server: no transports available, %x. Server shutting down\n", status);
}
void JQRA_msg_server_reg_failed(uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR,
             "JQRA Server: unrecoverable error, %x, while registering handlers. Server shutting down\n",
             status);
}
void JQRA_msg_server_unreg_failed(uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR,
             "JQRA Server:  unrecoverable error, %x, while unregistering handlers. Server shutting down\n",
             status);
}
void JQRA_msg_server_exit_status(uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "JQRA Server:  exit status, %x\n", status);
}
