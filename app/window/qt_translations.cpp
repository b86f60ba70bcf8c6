/*
 * Makes Chinese the default locale and installs the first qtbase translation that loads, trying
 * the toolkit's own folder before the one beside the executable.
 */
#include "app/window/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallChineseTranslations(QCoreApplication& app) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  const QStringList folders = {
      QLibraryInfo::path(QLibraryInfo::TranslationsPath),
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
  };
  auto* translator = new QTranslator(&app);
  for (const QString& folder : folders)
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
  // The application owns the translator as its parent, so an unloaded one would otherwise stay
  // until exit.
  delete translator;
  return false;
}
