// Opening a web address in the user's browser: the opener program of the setting, started
// from an argument vector with the address as its one argument (no shell, no search path).
#pragma once

#include <QString>
#include <string>

#include "qfn/settings.h"

class QWidget;

namespace svcframe {

inline constexpr qfn::TextSetting kUrlOpener{
    "SVCPANEL_URL_OPENER", "/usr/bin/xdg-open",
    "the program (an absolute path) that opens a web address; the address is its one argument"};

// Starts opener (an absolute path to an executable file) on address and leaves it running;
// the empty text, or QMXCF8046E when the opener is missing or cannot be started.
QString OpenHtmlPage(const std::string& address, const std::string& opener);

// OpenHtmlPage with the setting's opener; a failure is shown in a message box over owner.
void ShowHtmlPage(const std::string& address, QWidget* owner = nullptr);

}  // namespace svcframe
