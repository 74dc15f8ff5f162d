#include "work_file.h"

#include <QDir>
#include <QTemporaryFile>

namespace tessio {

QString make_work_file(const QString& prefix)
{
    QTemporaryFile file(QDir::tempPath() + u'/' + prefix + QStringLiteral("XXXXXX.png"));
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    const QString path = file.fileName();
    file.close();
    return path;
}

}  // namespace tessio
