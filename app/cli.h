// The command-line interface: subcommands share one entry point.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Runs a subcommand; args excludes the program name. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args);

// Whether a first word of the command line is for the command line (a
// command or an option such as --help) rather than a workbook to open.
bool IsCommandWord(const std::string& word);

// Subcommands, one file each.
int CmdDump(const std::vector<std::string>& args);
int CmdCheck(const std::vector<std::string>& args);
int CmdMake(const std::vector<std::string>& args);

// The text of an error as the application's error report shows it: a full
// stop is appended when the text does not already end in one.
std::string ErrorReportText(const std::string& message);

// Writes out what a command put on standard output. A listing that did not
// reach its destination (a full disk, a closed pipe) is an error of its own:
// says so on standard error and returns 2; otherwise returns status.
int FinishOutput(int status);

// Puts bytes on standard output; false once a write has failed, whose reason
// FinishOutput then reports (a later flush no longer knows it).
bool WriteOutput(const void* data, size_t size);

// A line of text (without its LF) on standard output through WriteOutput,
// or on standard error.
void PrintLine(const std::string& line);
void PrintErrorLine(const std::string& line);

// Escapes backslash, TAB, LF and CR as \\, \t, \n and \r.
std::string EscapeField(const std::string& text);

// The first line of a password file (without its line end), so that a
// password stays out of process listings. False with a message in error when
// the file cannot be read.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

// Takes "--password PW" or "--password-file FILE" at args[i] (advancing i past
// the value). Returns 1 when taken, 0 when args[i] is neither, -1 after
// printing an error.
int TakePasswordOption(const std::vector<std::string>& args, size_t& i, std::string& password);
