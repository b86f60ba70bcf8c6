// F1 in the window shows the program's version and the settings file in use.
#pragma once

#include <QString>
#include <string>

class QWidget;

QString AboutText(const std::string& settingsPath);

// Adds the F1 shortcut to window.
void InstallAboutBox(QWidget* window, const std::string& settingsPath);
