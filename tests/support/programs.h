// A program the tests run to check what the library wrote (pdftoppm,
// pdfimages, qpdf, tessgrid, ...), and what it said.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessio::test {

struct Run {
    bool ok = false;  // ended normally with 0
    QByteArray out;   // its standard output
    QString what;     // the command and its standard error, for a failure's message
};

// Runs `program` with `args` to its end (two minutes at the most).
Run run(const QString& program, const QStringList& args);

}  // namespace tessio::test
