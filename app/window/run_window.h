#pragma once

#include <QStringList>

// Opens the main window and runs the event loop; returns the exit status.
// "window FILE..." on the command line opens it with those files selected.
int RunWindow(int argc, char** argv);

// The files after the "window" command among the program's arguments
// (arguments[0] is the program), as absolute paths.
QStringList WindowFileArguments(const QStringList& arguments);
