// One window per user: a second start of the program (a second "Open with")
// hands the files it was given to the window already running, through a
// local socket only that user can reach, and ends without a window of its
// own.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

class TSingleWindow : public QObject {
  Q_OBJECT
 public:
  explicit TSingleWindow(QObject* parent = nullptr);
  ~TSingleWindow() override;

  // The socket's name for the current user: in the user's runtime folder
  // when the desktop has one, else a name with the user's id in it.
  static QString DefaultName();

  // Hands files to the window listening under name; true when it took them
  // (within timeoutMs), false when none runs.
  static bool HandOver(const QString& name, const QStringList& files, int timeoutMs = 5000);

  // Listens under name, taking over a name left behind by a window that did
  // not end cleanly. False when the socket cannot be made; the window then
  // works on alone.
  bool Listen(const QString& name);

 Q_SIGNALS:
  // A second start handed these paths over (possibly none: show the window).
  void FilesHandedOver(const QStringList& files);

 private:
  void TakeConnection();
  QLocalServer* server_ = nullptr;
};
