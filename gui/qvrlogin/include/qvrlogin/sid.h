// Security identifiers as the token report shows them: the text form, the SID block with
// the account a look-up finds, and the attribute block of a token group.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvrlogin {

struct Sid {
  std::array<uint8_t, 6> authority{};  // big-endian identifier authority
  std::vector<uint32_t> subAuthorities;

  static Sid Of(uint64_t authority, std::vector<uint32_t> subAuthorities);
  bool operator==(const Sid&) const = default;
};

enum class SidUse {
  kUser = 1,
  kGroup,
  kDomain,
  kAlias,
  kWellKnownGroup,
  kDeletedAccount,
  kInvalid,
  kUnknown
};

struct SidAccount {
  std::string name, domain;
  SidUse use = SidUse::kUnknown;
};

// The account of a SID, nullopt when no look-up knows it.
using SidLookup = std::function<std::optional<SidAccount>(const Sid&)>;

// Group attribute bits.
inline constexpr uint32_t kGroupMandatory = 0x1;
inline constexpr uint32_t kGroupEnabledByDefault = 0x2;
inline constexpr uint32_t kGroupEnabled = 0x4;
inline constexpr uint32_t kGroupOwner = 0x8;
inline constexpr uint32_t kGroupUseForDenyOnly = 0x10;
inline constexpr uint32_t kGroupLogonId = 0xC0000000;

// "S-1-<authority>-<sub>...": the authority in hexadecimal when a high byte is set.
std::string SidText(const Sid& sid);
std::string SidUseText(SidUse use);
// SID, use, name and domain lines; an unknown SID shows "[Logon SID]", an empty domain
// and, for a logon SID (S-1-5-5-...), the use "Logon SID".
std::string SidBlock(const Sid& sid, const SidLookup& lookup);
std::string AttributeBlock(uint32_t attributes);

}  // namespace qvrlogin
