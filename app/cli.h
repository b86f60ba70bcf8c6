// The command-line interface: subcommands share one entry point.
#pragma once

#include <string>
#include <vector>

// Runs a subcommand; args excludes the program name. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args);

// Subcommands, one file each.
int CmdDump(const std::vector<std::string>& args);
int CmdCheck(const std::vector<std::string>& args);
int CmdMake(const std::vector<std::string>& args);

// The text of an error as the application's error report shows it: a full
// stop is appended when the text does not already end in one.
std::string ErrorReportText(const std::string& message);

// Escapes backslash, TAB, LF and CR as \\, \t, \n and \r.
std::string EscapeField(const std::string& text);
