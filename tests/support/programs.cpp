#include "support/programs.h"

#include <QProcess>

namespace tessio::test {

Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        r.what = program + " did not finish";
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.what = program + " " + args.join(' ') + ": " + QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace tessio::test
