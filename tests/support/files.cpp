#include "support/files.h"

#include <QFile>
#include <QTest>

namespace tessio::test {

namespace {

// Fails the running test at the caller's line; outside a test function,
// where there is no test to fail, it ends the program.
void fail(const QString& message, std::source_location at)
{
    const QByteArray text = message.toLocal8Bit();
    if (!QTest::currentTestFunction())
        qFatal("%s (%s:%u)", text.constData(), at.file_name(), unsigned(at.line()));
    QTest::qFail(text.constData(), at.file_name(), int(at.line()));
}

}  // namespace

QByteArray read_all(const QString& path, std::source_location at)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()), at);
        return {};
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError) {
        fail(QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()), at);
        return {};
    }
    return bytes;
}

bool write_all(const QString& path, const QByteArray& bytes, std::source_location at)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        fail(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()), at);
        return false;
    }
    return true;
}

}  // namespace tessio::test
