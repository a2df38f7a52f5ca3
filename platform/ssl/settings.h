// The SSL module's settings, read once when the module is loaded: one table, read
// through qfn::ReadSetting.
#pragma once

#include "qfn/settings.h"

namespace qtrbe {

// Without one, a listener still takes connections but closes each at once, so no peer is left
// waiting.
inline constexpr qfn::TextSetting kCertificate{
    "QTRBE_CERTIFICATE", nullptr,
    "PEM file: this process's certificate, then the chain to its authority"};
// A file of mode 0644 is refused, and the server then negotiates no session.
inline constexpr qfn::TextSetting kKey{
    "QTRBE_KEY", nullptr, "PEM file: the certificate's private key, readable by its owner only"};
inline constexpr qfn::TextSetting kAuthorities{
    "QTRBE_CAFILE", nullptr,
    "PEM file: the authorities peers are verified against (unset: the system store)"};
// Set to "N", a client accepts even a certificate from an authority it does not trust.
inline constexpr qfn::FlagSetting kVerifyPeer{
    "QTRBE_VERIFYPEER", true, "a client verifies the server's certificate and host name"};
inline constexpr qfn::FlagSetting kVerifyClient{
    "QTRBE_VERIFYCLIENT", false,
    "a server asks for a client certificate and verifies it against QTRBE_CAFILE"};
// Limits both sides: at 2, a server drops a silent client after about 2 seconds; a client's call
// to a silent server fails likewise.
inline constexpr qfn::IntSetting kHandshakeTime{"QTRBE_HANDSHAKETIME", 10, 1, 300,
                                                "seconds a peer has to finish a handshake"};
inline constexpr qfn::FlagSetting kTickets{"QTRBE_TICKETS", false,
                                           "a server issues session tickets for resumption"};

}  // namespace qtrbe
