// The engine's settings table (name, default, range, meaning), read once per process.
#pragma once

#include <cstdint>
#include <string>

#include "qfn/settings.h"

namespace wsql {

inline constexpr qfn::TextSetting kDirectorySetting{
    "QOP_DIRECTORY", "HTML", "engine directory: served files and the hub list file"};
inline constexpr qfn::TextSetting kDefaultFileSetting{
    "QOP_DEFAULTFILE", "/qophsoap.htm",
    "file served when the path names no hub's service path (a service path without a file "
    "serves default.htm)"};
inline constexpr qfn::TextSetting kHubFileSetting{"QOP_HUB_FILE", "qopxhubs.xml",
                                                  "hub list file name"};
inline constexpr qfn::IntSetting kMaxResponseSetting{
    "QOP_MAXRESPONSE", 64 << 20, 1 << 16, 0x7FFFFFFF, "most bytes a response text buffer grows to"};
inline constexpr qfn::TextSetting kUpdateClientsSetting{
    "QOP_UPDATE_CLIENTS", "",
    "addresses besides loopback that get update access from a hub without user lists that "
    "does not validate users (blanks or commas between them)"};

inline constexpr qfn::TextSetting kTaskNameSetting{
    "QOP_TASK_NAME", "websql", "service path and alias of the fallback hub (test mode)"};
inline constexpr qfn::TextSetting kGlobalSitesSetting{
    "QRP_GLBSITES", "./glb_site.txt",
    "global site list; its first non-empty line names the fallback hub (test mode)"};

inline constexpr qfn::TextSetting kServiceIdSetting{"QOP_SERVICEID", "malvo",
                                                    "appended to the published service-point name"};
inline constexpr qfn::TextSetting kServiceTitleSetting{
    "QOP_SERVICETITLE", "HELMORA Sarvik Monitoring Web Services",
    "title published with each hub's service; \"*\" publishes none"};
inline constexpr qfn::TextSetting kServicePointSetting{
    "QOP_SERVICEPOINT", nullptr,
    "service-point name prefix (unset: the hub's server address, else the host name)"};
// None by default: a relay would reach what only this host reaches (its loopback
// services) on a remote caller's behalf.
inline constexpr qfn::TextSetting kRouteHostsSetting{
    "QOP_ROUTE_HOSTS", "", "hosts JQ_Redirect forwards to (blanks or commas between them)"};
inline constexpr qfn::TextSetting kMailServersSetting{
    "QOP_MAIL_SERVERS", "", "mail servers JQ_EMail sends through (blanks or commas between them)"};
// A posted document is refused past these, before the engine's model of it grows. The
// depth's ceiling is what the subtree writers' recursion may take on a service thread.
inline constexpr qfn::IntSetting kMaxDepthSetting{
    "QOP_MAXDEPTH", 256, 8, 256, "most elements a posted request document nests at once"};
inline constexpr qfn::IntSetting kMaxElementsSetting{
    "QOP_MAXELEMENTS", 65536, 1024, 16 << 20, "most elements a posted request document holds"};
// The model keeps every attribute and value: a small body of many attributes would make
// a model twenty times its size. The default holds the most elements (about 14 MiB) and
// the largest body's values besides.
inline constexpr qfn::IntSetting kMaxModelBytesSetting{
    "QOP_MAXMODELBYTES", 32 << 20, 1 << 20, 1 << 30,
    "most bytes the model of a posted request document takes (its elements, attributes and "
    "values)"};
// Read when the request registry starts; the expiry of a request is its last fetch plus
// this, so a year keeps the sum within the registry's 32-bit clock.
inline constexpr qfn::IntSetting kRequestExpirySetting{
    "QOP_REQUEST_EXPIRY", 3600, 1, 86400 * 365,
    "seconds a persistent request lives after its last fetch"};

const std::string& EngineDirectory();
const std::string& DefaultFile();
const std::string& HubFile();
uint32_t MaxResponse();
const std::string& UpdateClients();
const std::string& RouteHosts();
const std::string& MailServers();

}  // namespace wsql
