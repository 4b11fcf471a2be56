#pragma once

#include <QString>

#include <exception>

class QApplication;

namespace lanchat {

// The application-wide settings: title, icon, font, hint timing.
void setUpApplication(QApplication& app);

// The text of the box that reports a failure that escaped the start, before the message loop.
QString startupErrorText(const std::exception& error, const QString& module, const void* address);

// The whole program: start, message loop, end. Returns the process's exit code.
int runProgram(int argc, char** argv);

}  // namespace lanchat
