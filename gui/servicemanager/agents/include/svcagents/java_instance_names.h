// How an instance of a Java application template names its files and values: the
// instance name after a "_", inserted where each kind of value takes it.
#pragma once

#include <string>

namespace svcagents {

// A launch file name of the template's sections: "_" + name before the last "." of its
// file name (run.bat: run_east.bat, a.b.bat: a.b_east.bat), in front without one. Only the
// part after the last "\" or "/" is touched, so the instance never names the template's
// file.
std::string InstanceFileName(const std::string& value, const std::string& name);
// The trace property, LogFileName and the error-log argument: "_" + name before the first
// "." of the value (trace.cfg.log: trace_east.cfg.log); without one at the end with
// atEnd (LogFileName: applog_east), else in front.
std::string InstanceValue(const std::string& value, const std::string& name, bool atEnd);
// The instance's descriptor: the template's file name up to its first "APP.INI" (in any
// case), "_", name and "app.ini" (xyzapp.ini: xyz_eastapp.ini); "_" + name + "app.ini"
// when the name holds none. Beside the template.
std::string InstanceDescriptorPath(const std::string& templatePath, const std::string& name);
// The descriptor an instance is made from: for a file name holding "_", the part before
// its first "_" with ".ini" beside it; else the template itself.
std::string TemplateDescriptorPath(const std::string& templatePath);

}  // namespace svcagents
