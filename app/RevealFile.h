// Shows a saved file to the operator in the desktop's file manager.
#pragma once

#include <QString>

#include <functional>

// Asks the file manager to show path. On Windows Explorer is started with
// "/select, <folder>" (the folder holding the file, with backslashes), which opens the
// folder's parent with that folder selected. Elsewhere the desktop's file manager is asked
// over D-Bus to show the file itself; without one, the folder is opened. The path is always
// handed over as a single argument, never through a shell. False when nothing could be asked
// to show it.
bool revealFile(const QString& path);

// The Explorer argument for a saved file: "/select, " and its folder with "\" separators.
QString explorerSelectArgument(const QString& path);

// Tests put their own handler here so that nothing is started; null restores the real one.
void setFileRevealer(std::function<bool(const QString&)> revealer);
