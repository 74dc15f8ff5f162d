// Handing a saved file to the desktop: which program shows it, and starting it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessio {

struct Launch {
    QString program;
    QStringList arguments;
    bool operator==(const Launch&) const = default;
};

// "Windows", "Darwin" or another name, as the operating system reports it.
QString os_name();

// The programs to try, in order, to show `path` selected in a file manager.
// `desktop` is the value of XDG_CURRENT_DESKTOP (empty when unset).
QList<Launch> reveal_candidates(const QString& os, const QString& desktop, const QString& path);

enum class StartResult { Started, NotFound, Failed };

// Starts the program without a shell and without waiting for it. With
// `own_session`, it runs in a new session with its standard streams on the
// null device (on Unix Qt always starts it in a session of its own).
// `error` receives a description unless the result is Started.
StartResult start_detached(const Launch& launch, bool own_session, QString* error);

}  // namespace tessio
