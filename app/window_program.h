// The console program on Windows opens the window through the window
// program beside it (personnel-checker.exe), as `window [FILE...]` asks.
#pragma once

// Starts the window program with this program's command line after its
// command word ("window") and returns at once: 0 when it started, else 2
// after a message on standard error.
int StartWindowProgram();
