// One window per user and display: a second start of the program (a second "Open with")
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

  // The environment variable that, when set, names the socket outright
  // (tests give their windows a private one).
  static constexpr const char* kNameVariable = "PC_WINDOW_SOCKET";

  // The socket's name for the current user and display: in the user's
  // runtime folder when the desktop has one, else a name with the user's id
  // in it; either way with DisplayName(platform) in it, so that a start on
  // another X display or Wayland session (or offscreen) never hands its
  // files to a window it cannot see. platform: the toolkit's platform name,
  // the running application's when null.
  static QString DefaultName(const QString& platform = QString());
  // The display part of the name: the platform with $DISPLAY (xcb) or
  // $WAYLAND_DISPLAY (wayland), anything but letters, digits, '.' and '-'
  // replaced by '_'.
  static QString DisplayName(const QString& platform);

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
