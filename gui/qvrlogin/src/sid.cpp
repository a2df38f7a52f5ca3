#include "qvrlogin/sid.h"

#include <cstdio>

namespace qvrlogin {

Sid Sid::Of(uint64_t authority, std::vector<uint32_t> subAuthorities) {
  Sid sid;
  for (int i = 5; i >= 0; --i, authority >>= 8) sid.authority[i] = authority & 0xFF;
  sid.subAuthorities = std::move(subAuthorities);
  return sid;
}

std::string SidText(const Sid& sid) {
  const auto& a = sid.authority;
  char authority[32];
  if (a[0] != 0 || a[1] != 0) {
    std::snprintf(authority, sizeof authority, "0x%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3],
                  a[4], a[5]);
  } else {
    const unsigned long low = (unsigned long)a[2] << 24 | a[3] << 16 | a[4] << 8 | a[5];
    std::snprintf(authority, sizeof authority, "%lu", low);
  }
  std::string text = std::string("S-1-") + authority;
  for (uint32_t sub : sid.subAuthorities) text += "-" + std::to_string(sub);
  return text;
}

std::string SidUseText(SidUse use) {
  switch (use) {
    case SidUse::kUser:
      return "User SID";
    case SidUse::kGroup:
      return "Group SID";
    case SidUse::kDomain:
      return "Domain SID";
    case SidUse::kAlias:
      return "Alias SID";
    case SidUse::kWellKnownGroup:
      return "Well-Known Group SID";
    case SidUse::kDeletedAccount:
      return "Deleted Account";
    case SidUse::kInvalid:
      return "Invalid SID";
    case SidUse::kUnknown:
      break;
  }
  return "Unknown SID";
}

namespace {

bool IsLogonSid(const Sid& sid) {
  return sid.authority == Sid::Of(5, {}).authority && !sid.subAuthorities.empty() &&
         sid.subAuthorities[0] == 5;
}

}  // namespace

std::string SidBlock(const Sid& sid, const SidLookup& lookup) {
  SidAccount account{"[Logon SID]", "", SidUse::kUnknown};
  std::string use;
  if (auto found = lookup ? lookup(sid) : std::nullopt) {
    account = *found;
    use = SidUseText(account.use);
  } else if (IsLogonSid(sid)) {
    use = "Logon SID";
  }
  return "SID:\t\t" + SidText(sid) + "\r\nUse:\t\t" + use + "\r\nName:\t\t" + account.name +
         "\r\nDomain Name:\t" + account.domain + "\r\n\r\n";
}

std::string AttributeBlock(uint32_t attributes) {
  static const struct {
    uint32_t bits;
    const char* line;
  } kLines[] = {
      {kGroupMandatory, "\t\tSE_GROUP_MANDATORY\r\n"},
      {kGroupEnabledByDefault, "\t\tSE_GROUP_ENABLED_BY_DEFAULT\r\n"},
      {kGroupEnabled, "\t\tSE_GROUP_ENABLED\r\n"},
      {kGroupOwner, "\t\tSE_GROUP_OWNER\r\n"},
      {kGroupUseForDenyOnly, "\t\tSE_GROUP_USE_FOR_DENY_ONLY\r\n"},
      {kGroupLogonId, "\t\tSE_GROUP_LOGON_ID\r\n"},
  };
  std::string block = "SID Attribs:\r\n";
  for (const auto& line : kLines) {
    if (attributes & line.bits) block += line.line;
  }
  return block;
}

}  // namespace qvrlogin
