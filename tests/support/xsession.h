// An X server of the test's own: Xvfb on a display number it picks itself
// and writes to a pipe (-displayfd), so that tests started at the same moment
// never race for one and nothing guesses which numbers are free. The server
// and its children end when the session does, and with the test process if
// that dies first.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tessio::test {

class XSession {
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession() { stop(); }

    // The programs of `tools` that are not on the PATH, joined by ", ".
    static QString missing(const QStringList& tools);

    // Starts the server with one screen of `screen` ("800x600x24"); false,
    // with the reason, when it did not come up.
    bool start(const QString& screen, QString* reason);
    // Ends the server and whatever it started; nothing when it is not running.
    void stop();

    // ":N" while the server runs, else empty.
    QString display() const { return _display; }

private:
    QProcess _server;
    QTemporaryDir _log_dir;  // the server's output, for the reason it failed
    QString _display;

    QString _log_tail() const;
};

}  // namespace tessio::test
