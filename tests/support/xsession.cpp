#include "support/xsession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tessio::test {

namespace {

// How long Xvfb may take to come up on a busy machine.
constexpr int START_MS = 20000;

// Reads the display number Xvfb writes to `fd` once it accepts clients: a
// line of digits. Empty when the pipe closed first (Xvfb ended) or the time ran out.
QByteArray read_display_number(int fd)
{
    QByteArray line;
    const QDeadlineTimer deadline(START_MS);
    while (!line.contains('\n')) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        std::array<char, 32> buffer{};
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        line.append(buffer.data(), n);
    }
    return line.left(line.indexOf('\n')).trimmed();
}

}  // namespace

QString XSession::missing(const QStringList& tools)
{
    QStringList absent;
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            absent << tool;
    return absent.join(QStringLiteral(", "));
}

bool XSession::start(const QString& screen, QString* reason)
{
    stop();
    if (!_log_dir.isValid()) {
        *reason = QStringLiteral("no temporary folder for the X server's log: ") + _log_dir.errorString();
        return false;
    }
    // Close-on-exec here, so that no other child inherits the write end; the
    // server's copy is made inheritable in the server's process alone.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *reason = QStringLiteral("no pipe for the X server: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const int read_end = fds[0];
    const int write_end = fds[1];
    const pid_t parent = ::getpid();
    _server.setChildProcessModifier([write_end, parent] {
        ::fcntl(write_end, F_SETFD, 0);
        // A group of its own, to be ended with its children; and ended with
        // the test when the test is killed before it can stop it.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    _server.setProcessChannelMode(QProcess::MergedChannels);
    _server.setStandardOutputFile(_log_dir.filePath(QStringLiteral("xvfb.log")));
    // -noreset: the server would reset as its last client goes (a short
    // xdotool between a test's programs) and refuse the next one meanwhile.
    _server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QString::number(write_end),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                           QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), screen});
    const bool started = _server.waitForStarted();
    // Only the server holds the write end now: the pipe closes when it ends.
    ::close(write_end);
    if (!started) {
        ::close(read_end);
        *reason = QStringLiteral("Xvfb did not start: ") + _server.errorString();
        return false;
    }
    const QByteArray number = read_display_number(read_end);
    ::close(read_end);
    bool ok = false;
    number.toUInt(&ok);
    if (!ok) {
        stop();
        *reason = QStringLiteral("Xvfb named no display: ") + _log_tail();
        return false;
    }
    _display = QLatin1Char(':') + QString::fromLatin1(number);
    return true;
}

void XSession::stop()
{
    _display.clear();
    if (_server.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(_server.processId());
    ::kill(-group, SIGTERM);
    if (!_server.waitForFinished(5000)) {
        ::kill(-group, SIGKILL);
        _server.waitForFinished();
    }
}

QString XSession::_log_tail() const
{
    QFile log(_log_dir.filePath(QStringLiteral("xvfb.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no output)");
    const QByteArray text = log.readAll().trimmed();
    return QString::fromLocal8Bit(text.right(1000));
}

}  // namespace tessio::test
