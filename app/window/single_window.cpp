#include "app/window/single_window.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The message: a version byte, then the paths as a list of strings; the
// window answers with one byte once it has them.
constexpr quint8 kVersion = 1;
constexpr char kTaken = 'k';

// A part of a socket's name: letters, digits, '.', '-' kept, anything else '_'.
QString NamePart(const QString& text) {
  QString part;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
    part += keep ? c : QChar('_');
  }
  return part;
}

}  // namespace

TSingleWindow::TSingleWindow(QObject* parent) : QObject(parent) {}

TSingleWindow::~TSingleWindow() = default;

QString TSingleWindow::DisplayName(const QString& platform) {
  QString display;
  if (platform == QStringLiteral("xcb"))
    display = qEnvironmentVariable("DISPLAY");
  else if (platform.startsWith(QStringLiteral("wayland")))
    display = qEnvironmentVariable("WAYLAND_DISPLAY");
  return NamePart(display.isEmpty() ? platform : platform + '-' + display);
}

QString TSingleWindow::DefaultName(const QString& platform) {
  const QString given = qEnvironmentVariable(kNameVariable);
  if (!given.isEmpty()) return given;
  const QString display = DisplayName(platform.isNull() ? QGuiApplication::platformName() : platform);
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return QDir(runtime).filePath(QStringLiteral("personnel-checker.%1.window").arg(display));
#ifndef _WIN32
  return QStringLiteral("personnel-checker-window-%1-%2").arg(::getuid()).arg(display);
#else
  return QStringLiteral("personnel-checker-window-%1-%2").arg(NamePart(qEnvironmentVariable("USERNAME")), display);
#endif
}

bool TSingleWindow::HandOver(const QString& name, const QStringList& files, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray message;
  {
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kVersion << files;
  }
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (socket.bytesAvailable() == 0)
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  char answer = 0;
  return socket.getChar(&answer) && answer == kTaken;
}

bool TSingleWindow::Listen(const QString& name) {
  // Listening replaces a socket of that name, so first make sure no window
  // answers on it; one that does not was left by a window that ended abruptly.
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) return false;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (server_->hasPendingConnections()) TakeConnection();
  });
  return true;
}

void TSingleWindow::TakeConnection() {
  QLocalSocket* socket = server_->nextPendingConnection();
  if (!socket) return;
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    QDataStream in(socket);
    in.setVersion(QDataStream::Qt_6_0);
    in.startTransaction();
    quint8 version = 0;
    QStringList files;
    in >> version >> files;
    if (!in.commitTransaction()) {
      // Wait for the rest; a sender that stops halfway is dropped when it disconnects.
      return;
    }
    socket->putChar(kTaken);
    socket->flush();
    socket->disconnectFromServer();
    if (version == kVersion) Q_EMIT FilesHandedOver(files);
  });
}
