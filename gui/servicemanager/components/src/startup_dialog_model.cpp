#include "svccomponents/startup_dialog_model.h"

#include "svcbase/log.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_nt.h"
#include "texts.h"

namespace svccomponents {
namespace {

bool NamesSystem(const std::string& account) {
  return account.find("LocalSystem") != std::string::npos;
}

}  // namespace

CStartupModel::CStartupModel(int type, bool changeAccount, bool interact, std::string product,
                             std::string account)
    : accountField(account),
      interactChecked(interact),
      product_(std::move(product)),
      account_(std::move(account)),
      savedInteract_(interact) {
  if (!NamesSystem(account_)) {
    passwordField = kUnchangedPassword;
    placeholderShown_ = true;
  }
  accountControlsShown = changeAccount;
  if (changeAccount)
    ChooseAccount(NamesSystem(account_) ? LogOnAs::kSystem : LogOnAs::kThisAccount);
  if (type == kStartAutomatic || type == kStartManual || type == kStartDisabled) startType = type;
  svcbase::LogWrite("CStartupDialog start type " + std::to_string(type) + ", account " + account_ +
                    (changeAccount ? ", account change\n" : "\n"));
}

std::string CStartupModel::Title() const {
  return FillIn(ProgramText(6373, "Service Startup {0}"), product_);
}

void CStartupModel::ChooseAccount(LogOnAs choice) {
  if (choice == LogOnAs::kNone) return;
  const bool system = choice == LogOnAs::kSystem;
  accountEnabled = passwordEnabled = !system;
  interactEnabled = system;
  if (system) {
    if (logOnAs == LogOnAs::kThisAccount) interactChecked = savedInteract_;
    accountField = "LocalSystem";
    passwordField.clear();
    placeholderShown_ = false;
  } else {
    if (logOnAs != LogOnAs::kThisAccount) savedInteract_ = interactChecked;
    interactChecked = false;
    accountField = account_;
    passwordField.clear();
    placeholderShown_ = false;
    if (account_ != "LocalSystem") {
      passwordField = kUnchangedPassword;
      placeholderShown_ = true;
    }
  }
  logOnAs = choice;
}

void CStartupModel::EditPassword(std::string text) {
  passwordField = std::move(text);
  placeholderShown_ = false;
}

StartupResult CStartupModel::Ok() const {
  StartupResult result;
  result.startType = startType != 0 ? startType : -1;
  result.interact = interactChecked;
  if (logOnAs == LogOnAs::kSystem) {
    result.account = "LocalSystem";
    result.password = std::string();
  } else {
    result.account = accountField;
    if (const std::string* password = DialogPassword(passwordField, !placeholderShown_))
      result.password = *password;
  }
  // The password never goes to the log.
  svcbase::LogWrite("CStartupDialog OK: start type " + std::to_string(result.startType) +
                    ", account " + result.account +
                    (result.password ? ", password given\n" : ", password unchanged\n"));
  return result;
}

void CStartupParmsModel::Ok(const std::string& typed) { parameters = TrimLine(typed); }

}  // namespace svccomponents
