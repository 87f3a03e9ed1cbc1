// descpull's own transient names in a directory where it extracts (".descpull-" and six
// letters, hidden from DOS searches), and what a signal that stops the run does with them and
// with the tool that is running.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace descpull {

// SIGTERM, SIGINT and SIGHUP stop the run from a thread of their own: the running tool and its
// process group are killed, the transient names that exist are removed, onStop is told the
// signal's name ("SIGTERM"), and the signal is raised again with its default action, so that
// whoever waits for the run sees it ended by that signal. Called once, before anything else starts.
void CatchStopSignals(std::function<void(std::string_view signalName)> onStop);

// While deferred, a stop signal that arrives waits; ending the deferral then lets it stop the
// run, and the calling thread waits for that end instead of going on.
void DeferStopSignals(bool defer);

// Makes a folder (mkdtemp) in the current directory or a file (mkostemp, opened close-on-exec) in
// `directory`, of a transient name, and keeps it known until forgotten; "" or -1 when it cannot be
// made. Once the run is stopping, nothing new is made: the call waits for the end.
std::string MakeTransientFolder();
int MakeTransientFile(const std::string& directory, std::string& name);
// The name is gone (removed, or renamed into place) or about to go.
void ForgetTransientName(const std::string& name);

// Forks a tool that a stop must end, and keeps it known until forgotten; fork's result.
pid_t ForkStoppableTool();
void ForgetStoppableTool(pid_t pid);

// Removes every transient name in `directory` (an absolute path, or "" for the current one), once
// per directory and run: a run killed outright (SIGKILL, a power cut) leaves them behind.
void RemoveTransientLeftoversOnce(const std::string& directory);

}  // namespace descpull
