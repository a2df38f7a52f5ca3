// Transport status codes. Every transport operation returns one of these:
// 0 for success, or an error code from 0x1DE00000 to 0x1DE0007D.
#pragma once

#include <cstdint>

#include "qfn/ras1.h"

// Gives every transport operation one status type: zero is success, and the failure codes fill one
// block from 0x1DE00000 to 0x1DE0007D without gaps or repeats. A failing operation can hand its
// code to QTR0_Code, which traces it and returns the same value, so tracing and returning fit in
// one statement. The type is unsigned and the codes lie below 0x80000000, so a test for a negative
// value never finds a failure; compare with QTR1_STC_OK instead.
typedef uint32_t QTR1_stc_t;

// The one value outside the 0x1DE block. Because success is zero, a bare status used as a
// condition is true on failure, the reverse of a boolean result.
inline constexpr QTR1_stc_t QTR1_STC_OK = 0;
// Its low 16 bits are all zero, so a status must be kept and tested at its full 32 bits. Cut down
// to a uint16_t, 0x1DE00000 becomes 0 and a failed bind would read as success.
inline constexpr QTR1_stc_t QTR1_STC_CANTBIND                   = 0x1DE00000;
inline constexpr QTR1_stc_t QTR1_STC_NOMEMORY                   = 0x1DE00001;
inline constexpr QTR1_stc_t QTR1_STC_TOOMANY                    = 0x1DE00002;
inline constexpr QTR1_stc_t QTR1_STC_BADRAWNAME                 = 0x1DE00003;
inline constexpr QTR1_stc_t QTR1_STC_BUFTOOLARGE                = 0x1DE00004;
inline constexpr QTR1_stc_t QTR1_STC_BUFTOOSMALL                = 0x1DE00005;
inline constexpr QTR1_stc_t QTR1_STC_ENDPOINTUNAVAILABLE        = 0x1DE00006;
inline constexpr QTR1_stc_t QTR1_STC_NAMEUNAVAILABLE            = 0x1DE00007;
inline constexpr QTR1_stc_t QTR1_STC_NAMENOTFOUND               = 0x1DE00008;
inline constexpr QTR1_stc_t QTR1_STC_CANTGETLOCALNAME           = 0x1DE00009;
// The numbering is hexadecimal, so 0x0A follows 0x09 directly. The low byte is the position
// counted from zero: this is the eleventh failure code.
inline constexpr QTR1_stc_t QTR1_STC_SOCKETOPTIONERROR          = 0x1DE0000A;
// From a transport's send this means that the peer is gone, so repeating the call on the same
// circuit cannot help, unlike QTR1_STC_NOTREADY.
inline constexpr QTR1_stc_t QTR1_STC_DISCONNECTED               = 0x1DE0000B;
inline constexpr QTR1_stc_t QTR1_STC_INVALIDNAMEFORMAT          = 0x1DE0000C;
inline constexpr QTR1_stc_t QTR1_STC_IOERROR                    = 0x1DE0000D;
inline constexpr QTR1_stc_t QTR1_STC_NOTLISTENING               = 0x1DE0000E;
// A passing state and not a broken circuit: a transport's receive returns it when nothing is
// pending, and send when nothing can be sent now. Code that treats every non-zero status as fatal
// would drop healthy circuits here.
inline constexpr QTR1_stc_t QTR1_STC_NOTREADY                   = 0x1DE0000F;
inline constexpr QTR1_stc_t QTR1_STC_INVALIDFAMILY              = 0x1DE00010;
inline constexpr QTR1_stc_t QTR1_STC_INTERNALERROR              = 0x1DE00011;
// Non-zero like every failure, so a caller for whom inequality is an ordinary answer has to test
// for this code before its general error path.
inline constexpr QTR1_stc_t QTR1_STC_NOTEQUAL                   = 0x1DE00012;
inline constexpr QTR1_stc_t QTR1_STC_INVALIDLENGTH              = 0x1DE00013;
// Tells the caller to take another way. When QTR1_SendDatagrams returns it, nothing was sent, so
// the same bytes can go out one by one through QTR1_Send without duplicates. QTR1_EndOutput
// returns it where a transport has no half-close.
inline constexpr QTR1_stc_t QTR1_STC_FUNCTIONUNAVAILABLE        = 0x1DE00014;
inline constexpr QTR1_stc_t QTR1_STC_ARGUMENTINCONSISTENCY      = 0x1DE00015;
inline constexpr QTR1_stc_t QTR1_STC_PROTOCOLERROR              = 0x1DE00016;
inline constexpr QTR1_stc_t QTR1_STC_MISSINGINFORMATION         = 0x1DE00017;
inline constexpr QTR1_stc_t QTR1_STC_DUPLICATEINFORMATION       = 0x1DE00018;
inline constexpr QTR1_stc_t QTR1_STC_ARGUMENTRANGE              = 0x1DE00019;
inline constexpr QTR1_stc_t QTR1_STC_THREADSREQUIRED            = 0x1DE0001A;
inline constexpr QTR1_stc_t QTR1_STC_SYNTAXERROR                = 0x1DE0001B;
// The rule behind the name is in the transport vector: `deref` has to be equal for every transport
// of a protocol.
inline constexpr QTR1_stc_t QTR1_STC_DEREFVALUEINCONSISTENT     = 0x1DE0001C;
inline constexpr QTR1_stc_t QTR1_STC_PROTSEQINCONSISTENT        = 0x1DE0001D;
inline constexpr QTR1_stc_t QTR1_STC_CANTCREATECONVERSATION     = 0x1DE0001E;
inline constexpr QTR1_stc_t QTR1_STC_CANTSETSYNCLEVEL           = 0x1DE0001F;
inline constexpr QTR1_stc_t QTR1_STC_CANTSETPARTNERLUNAME       = 0x1DE00020;
inline constexpr QTR1_stc_t QTR1_STC_CANTSETMODENAME            = 0x1DE00021;
inline constexpr QTR1_stc_t QTR1_STC_CANTSETTPNAME              = 0x1DE00022;
inline constexpr QTR1_stc_t QTR1_STC_CANTALLOCATECONVERSATION   = 0x1DE00023;
inline constexpr QTR1_stc_t QTR1_STC_CANTCREATELOCALLU          = 0x1DE00024;
inline constexpr QTR1_stc_t QTR1_STC_CANTDEFINELOCALTP          = 0x1DE00025;
// The method field of a protocol sequence is two bits wide (mask 0x0180), so it can tell apart
// four values, 0 to 3.
inline constexpr QTR1_stc_t QTR1_STC_TOOMANYMETHODS             = 0x1DE00026;
// This and the next three codes name the four fields of a protocol sequence from the highest bits
// to the lowest. For example 0x0293 splits into interface 1 (bits 9-15), method 1 (bits 7-8),
// protocol 1 (bits 4-6) and family 3 (bits 0-3).
inline constexpr QTR1_stc_t QTR1_STC_PROTSEQINTERFACEINVALID    = 0x1DE00027;
inline constexpr QTR1_stc_t QTR1_STC_PROTSEQMETHODINVALID       = 0x1DE00028;
inline constexpr QTR1_stc_t QTR1_STC_PROTSEQPROTOCOLINVALID     = 0x1DE00029;
inline constexpr QTR1_stc_t QTR1_STC_PROTSEQFAMILYINVALID       = 0x1DE0002A;
inline constexpr QTR1_stc_t QTR1_STC_SIPNAMETOOLONG             = 0x1DE0002B;
inline constexpr QTR1_stc_t QTR1_STC_SERVERNOTBOUND             = 0x1DE0002C;
// A buffer shows the reserved state by a negative use_count; 0 means free and a positive count
// means in use.
inline constexpr QTR1_stc_t QTR1_STC_RESERVEDBUFFER             = 0x1DE0002D;
// A separate code from QTR1_STC_NOTLISTENING (0x0E); a handler for one does not catch the other.
inline constexpr QTR1_stc_t QTR1_STC_SERVERNOTLISTENING         = 0x1DE0002E;
inline constexpr QTR1_stc_t QTR1_STC_INVALIDBUFFER              = 0x1DE0002F;
inline constexpr QTR1_stc_t QTR1_STC_ENDPOINTINUSE              = 0x1DE00030;
inline constexpr QTR1_stc_t QTR1_STC_ENDPOINTPOOLEXHAUSTED      = 0x1DE00031;
inline constexpr QTR1_stc_t QTR1_STC_BADCIRCUITHANDLE           = 0x1DE00032;
inline constexpr QTR1_stc_t QTR1_STC_HANDLENOTINUSE             = 0x1DE00033;
// The expected end of a QTR1_ServerListen after QTR1_ServerCancel, not a fault. A cancel made
// while no listen waits is kept for the next one, so a listen can return this at once.
inline constexpr QTR1_stc_t QTR1_STC_OPERATIONCANCELLED         = 0x1DE00034;
inline constexpr QTR1_stc_t QTR1_STC_NETIDMISMATCH              = 0x1DE00035;
// Order matters here: families and transports are accepted until the set-up is bound, and the
// first other library call binds it, apart from QTR1_QueryFamily and QTR1_ProtseqToString.
inline constexpr QTR1_stc_t QTR1_STC_SETUPALREADYBOUND          = 0x1DE00036;
inline constexpr QTR1_stc_t QTR1_STC_NOTRANSPORTSREGISTERED     = 0x1DE00037;
inline constexpr QTR1_stc_t QTR1_STC_BADCONFIGHANDLE            = 0x1DE00038;
inline constexpr QTR1_stc_t QTR1_STC_CANTQUERYLOCALNODE         = 0x1DE00039;
inline constexpr QTR1_stc_t QTR1_STC_VECTORCOUNTINVALID         = 0x1DE0003A;
inline constexpr QTR1_stc_t QTR1_STC_DUPLICATEVECTOR            = 0x1DE0003B;
inline constexpr QTR1_stc_t QTR1_STC_RECEIVEXIDFAILURE          = 0x1DE0003C;
inline constexpr QTR1_stc_t QTR1_STC_INVALIDXIDBUFFER           = 0x1DE0003D;
inline constexpr QTR1_stc_t QTR1_STC_PIPECREATIONFAILED         = 0x1DE0003E;
inline constexpr QTR1_stc_t QTR1_STC_ENDPOINTNOTBOUND           = 0x1DE0003F;
inline constexpr QTR1_stc_t QTR1_STC_RECEIVELIMITEXCEEDED       = 0x1DE00040;
inline constexpr QTR1_stc_t QTR1_STC_KEYWORDNOTFOUND            = 0x1DE00041;
inline constexpr QTR1_stc_t QTR1_STC_INVALIDENDPOINT            = 0x1DE00042;
// Despite the mild name it lies in the error block, so a plain test against zero counts it as a
// failure.
inline constexpr QTR1_stc_t QTR1_STC_KEYWORDVALUEIGNORED        = 0x1DE00043;
inline constexpr QTR1_stc_t QTR1_STC_PACKETSYNCLOST             = 0x1DE00044;
inline constexpr QTR1_stc_t QTR1_STC_CONNECTIONFAILURE          = 0x1DE00045;
// Distinct from QTR1_STC_INTERFACELIMITEXCEEDED (0x49). The interface field of a protocol sequence
// has seven bits, so the largest index it can carry is 0xFE00 >> 9 = 127.
inline constexpr QTR1_stc_t QTR1_STC_INTERFACELIMITREACHED      = 0x1DE00046;
inline constexpr QTR1_stc_t QTR1_STC_TRANSPORTDISABLED          = 0x1DE00047;
inline constexpr QTR1_stc_t QTR1_STC_NOINTERFACESREGISTERED     = 0x1DE00048;
inline constexpr QTR1_stc_t QTR1_STC_INTERFACELIMITEXCEEDED     = 0x1DE00049;
inline constexpr QTR1_stc_t QTR1_STC_SSLFAILURE                 = 0x1DE0004A;
inline constexpr QTR1_stc_t QTR1_STC_EPHEMERALENDPOINT          = 0x1DE0004B;
inline constexpr QTR1_stc_t QTR1_STC_NEEDTRANSPORTCORRELATOR    = 0x1DE0004C;
inline constexpr QTR1_stc_t QTR1_STC_INVALIDTRANSPORTCORRELATOR = 0x1DE0004D;
inline constexpr QTR1_stc_t QTR1_STC_ADDRESSINACCESSIBLE        = 0x1DE0004E;
inline constexpr QTR1_stc_t QTR1_STC_SECUREENDPOINTUNAVAILABLE  = 0x1DE0004F;
inline constexpr QTR1_stc_t QTR1_STC_IPV6UNAVAILABLE            = 0x1DE00050;
inline constexpr QTR1_stc_t QTR1_STC_NEROLTUNAVAILABLE          = 0x1DE00051;
inline constexpr QTR1_stc_t QTR1_STC_NEROLTNOTESTABLISHED       = 0x1DE00052;
inline constexpr QTR1_stc_t QTR1_STC_NEROLTNOTAPPCTRL           = 0x1DE00053;
inline constexpr QTR1_stc_t QTR1_STC_INCOMPLETESEND             = 0x1DE00054;
inline constexpr QTR1_stc_t QTR1_STC_ORIGONLYEPHMODE            = 0x1DE00055;
inline constexpr QTR1_stc_t QTR1_STC_SOCKETFDTOOLARGE           = 0x1DE00056;
inline constexpr QTR1_stc_t QTR1_STC_MUTEXERROR                 = 0x1DE00057;
inline constexpr QTR1_stc_t QTR1_STC_CONDITIONERROR             = 0x1DE00058;
inline constexpr QTR1_stc_t QTR1_STC_GATEWAYNAMEREQUIRED        = 0x1DE00059;
inline constexpr QTR1_stc_t QTR1_STC_GATEWAYNAMEEXISTS          = 0x1DE0005A;
// The attribute codes run from 0x5B to 0x5F, but the other XML codes stand apart at 0x61 and 0x79.
// Numbers do not group by subject throughout, so test for single codes and not for ranges.
inline constexpr QTR1_stc_t QTR1_STC_XMLATTRNONNUMERIC          = 0x1DE0005B;
inline constexpr QTR1_stc_t QTR1_STC_XMLATTROUTOFRANGE          = 0x1DE0005C;
inline constexpr QTR1_stc_t QTR1_STC_XMLATTRREQUIRED            = 0x1DE0005D;
inline constexpr QTR1_stc_t QTR1_STC_XMLATTRKEYWORDINVALID      = 0x1DE0005E;
inline constexpr QTR1_stc_t QTR1_STC_XMLATTRKEYWORDAMBIG        = 0x1DE0005F;
inline constexpr QTR1_stc_t QTR1_STC_GATEWAYCONFIGFILENOTFOUND  = 0x1DE00060;
inline constexpr QTR1_stc_t QTR1_STC_XMLDOCUMENTERROR           = 0x1DE00061;
inline constexpr QTR1_stc_t QTR1_STC_ENDPOINTREQUIRED           = 0x1DE00062;
inline constexpr QTR1_stc_t QTR1_STC_CREATETHREADFAILED         = 0x1DE00063;
inline constexpr QTR1_stc_t QTR1_STC_DOWNSTREAMNESTING          = 0x1DE00064;
inline constexpr QTR1_stc_t QTR1_STC_NODOWNSTREAMINTERFACES     = 0x1DE00065;
inline constexpr QTR1_stc_t QTR1_STC_SOCKETOPTIONINVALID        = 0x1DE00066;
inline constexpr QTR1_stc_t QTR1_STC_WSAEVENTERROR              = 0x1DE00067;
inline constexpr QTR1_stc_t QTR1_STC_TOOMANYWAITS               = 0x1DE00068;
inline constexpr QTR1_stc_t QTR1_STC_NOGATEWAYDEFINITIONS       = 0x1DE00069;
inline constexpr QTR1_stc_t QTR1_STC_MONITORHANDLEINVALID       = 0x1DE0006A;
inline constexpr QTR1_stc_t QTR1_STC_CONNECTIONLIMITREACHED     = 0x1DE0006B;
inline constexpr QTR1_stc_t QTR1_STC_NOZONESINGATEWAY           = 0x1DE0006C;
inline constexpr QTR1_stc_t QTR1_STC_NOINTERFACESINZONE         = 0x1DE0006D;
inline constexpr QTR1_stc_t QTR1_STC_BADCONNECTIONID            = 0x1DE0006E;
inline constexpr QTR1_stc_t QTR1_STC_BADSERVICENAME             = 0x1DE0006F;
inline constexpr QTR1_stc_t QTR1_STC_BADPIPEHANDLE              = 0x1DE00070;
inline constexpr QTR1_stc_t QTR1_STC_NEEDCONNECTIONTAG          = 0x1DE00071;
inline constexpr QTR1_stc_t QTR1_STC_MONITORCLOSING             = 0x1DE00072;
inline constexpr QTR1_stc_t QTR1_STC_MONITORDETACHERROR         = 0x1DE00073;
inline constexpr QTR1_stc_t QTR1_STC_DATASTREAMINTEGRITYLOST    = 0x1DE00074;
inline constexpr QTR1_stc_t QTR1_STC_RETRYLIMITEXCEEDED         = 0x1DE00075;
inline constexpr QTR1_stc_t QTR1_STC_WRONGPIPESTATE             = 0x1DE00076;
inline constexpr QTR1_stc_t QTR1_STC_DUPLICATELOCALBINDING      = 0x1DE00077;
inline constexpr QTR1_stc_t QTR1_STC_PACKETHEADERINVALID        = 0x1DE00078;
inline constexpr QTR1_stc_t QTR1_STC_XMLELEMENTINCONSISTENCY    = 0x1DE00079;
inline constexpr QTR1_stc_t QTR1_STC_ENDPOINTNOTSECURE          = 0x1DE0007A;
inline constexpr QTR1_stc_t QTR1_STC_FILEDESCRIPTORSEXHAUSTED   = 0x1DE0007B;
inline constexpr QTR1_stc_t QTR1_STC_BADLINKHANDLE              = 0x1DE0007C;
// The upper end of the block. In unsigned arithmetic `code - 0x1DE00000 <= 0x7D` recognises a
// failure code: this one gives 0x7D and passes, while 0 wraps to 0xE2200000 and is rejected. A
// code added after it moves that bound, which the header's opening text also states.
inline constexpr QTR1_stc_t QTR1_STC_EXPIREDLINKHANDLE          = 0x1DE0007D;

extern "C" {

// Passes a failure code back to the caller, tracing it with its symbolic name
// (and the system's text for a non-zero system error number) through the
// caller's trace block at the caller's line. Always returns `code`.
QTR1_stc_t QTR0_Code(RAS1_EPB* block, int line, QTR1_stc_t code, int system_error);

}  // extern "C"
