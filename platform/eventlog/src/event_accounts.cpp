/*
 * Turns Unix user numbers into SID texts and such texts back into account and domain names, using
 * one prefix for both directions. A SID from ProcessUserSid can therefore be resolved by
 * LookupAccountSid for as long as the user database knows the number. The short host name from
 * ComputerName serves as the domain of these accounts.
 */
#include "qevtlog/event_accounts.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "eventlog_settings.h"

namespace qevt {

namespace {

constexpr std::string_view kUserPrefix = "S-1-22-1-";
constexpr std::string_view kLocalSystem = "S-1-5-18";

}  // namespace

std::string UserSid(uint32_t uid) { return std::string(kUserPrefix) + std::to_string(uid); }

std::string ProcessUserSid() { return UserSid(static_cast<uint32_t>(geteuid())); }

std::string ComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string text = name;
  return text.substr(0, text.find('.'));
}

bool LookupAccountSid(const char* system, const std::string& sid, std::string* name,
                      std::string* domain) {
  if (system && *system) return false;
  if (sid == kLocalSystem) {
    *domain = "NT AUTHORITY";
    *name = "SYSTEM";
    return true;
  }
  if (sid.compare(0, kUserPrefix.size(), kUserPrefix) != 0) return false;
  std::string_view digits = std::string_view(sid).substr(kUserPrefix.size());
  uint32_t uid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), uid);
  // The whole rest after the prefix has to be a decimal number that fits 32 bits: "S-1-22-1-1000"
  // gives uid 1000, while "S-1-22-1-1000x", an empty rest or 4294967296 fails.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return false;
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // ERANGE says the buffer was too small for the entry, so it doubles, up to 1 MiB; found stays
  // null for an unknown user.
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (!found) return false;
  *name = found->pw_name;
  *domain = ComputerName();
  return true;
}

bool NewEventLogServicePresent() { return qfn::ReadSetting(settings::kNewService); }

}  // namespace qevt
