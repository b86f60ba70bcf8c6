// The toolkit's own texts (file dialog, message box buttons, context menus)
// in Chinese, whatever the system's locale: the window speaks Chinese
// throughout.
#pragma once

class QCoreApplication;

// Loads the toolkit's Chinese translations from its translations folder or
// from "translations" beside the executable. False when none was found; the
// toolkit's texts then stay English.
bool InstallChineseTranslations(QCoreApplication& app);
