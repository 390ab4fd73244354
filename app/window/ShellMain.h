#pragma once
// `tarvessa` with windows: the Qt application, the message-box dialogs, the application object and
// its event loop. SIGINT and SIGTERM end the program as closing its windows would, so the
// settings are saved and the engine is shut down in its own order; but a session manager that
// asks us to stop waits on no question: unsaved work goes to crash recovery instead.

struct CommandLine;

// `line` is the parse of argv's arguments. Returns the process's exit code.
int runShell(int argc, char** argv, const CommandLine& line);
