// Dialogs 107, "Service Startup", and 125, "Startup Parms", without widgets: the start
// type, the account the service logs on as with its password placeholder and the
// interact-with-desktop choice, and the startup parameters. Neither touches a service.
#pragma once

#include <optional>
#include <string>

namespace svccomponents {

inline constexpr int kStartupDialog = 107;
inline constexpr int kStartupParmsDialog = 125;

// The start types of the radios; any other input selects none.
inline constexpr int kStartAutomatic = 2;
inline constexpr int kStartManual = 3;
inline constexpr int kStartDisabled = 4;

enum class LogOnAs { kNone, kSystem, kThisAccount };

struct StartupResult {
  int startType = -1;  // -1: none chosen
  std::string account;
  // Nothing: keep the service's password (the field still held the placeholder the
  // dialog put there, untouched).
  std::optional<std::string> password;
  bool interact = false;
};

class CStartupModel {
 public:
  CStartupModel(int startType, bool changeAccount, bool interact, std::string product,
                std::string account);

  // String 6373 "Service Startup {0}" with the product text.
  std::string Title() const;

  // The account radios: the switch of OnChangeAccount.
  void ChooseAccount(LogOnAs choice);
  // The user typed into the password field.
  void EditPassword(std::string text);

  StartupResult Ok() const;

  // The controls' state.
  int startType = 0;  // the chosen radio, 0 for none
  bool accountControlsShown = false;
  LogOnAs logOnAs = LogOnAs::kNone;
  std::string accountField;
  std::string passwordField;
  bool interactChecked = false;
  bool accountEnabled = true;   // the account edit
  bool passwordEnabled = true;  // the password label and edit
  bool interactEnabled = true;

 private:
  std::string product_;
  std::string account_;
  bool savedInteract_ = false;
  bool placeholderShown_ = false;  // the field holds the placeholder the dialog put there
};

class CStartupParmsModel {
 public:
  explicit CStartupParmsModel(std::string prefix, std::string parameters = {})
      : parameters(std::move(parameters)), prefix_(std::move(prefix)) {}

  // The prefix, " : " and the template's title.
  std::string Title() const { return prefix_ + " : Startup Parms"; }
  // The parameters trimmed of leading and trailing blanks.
  void Ok(const std::string& typed);

  std::string parameters;

 private:
  std::string prefix_;
};

}  // namespace svccomponents
