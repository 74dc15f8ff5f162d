#include "support/memory_limit.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace tessio::test {

namespace {

void fail(const QString& message, std::source_location at)
{
    QTest::qFail(message.toLocal8Bit().constData(), at.file_name(), int(at.line()));
}

constexpr rlim_t kThreadStack = 1 << 20;

// Runs `program` in `env` with one malloc arena, small thread stacks and
// four worker threads, its address space capped at `limit` bytes unless it is
// RLIM_INFINITY. Workers start as work comes, each with its buffers: on many
// cores how many start varies from run to run, and with it the peak (on 15
// cores the same job peaked anywhere from 224 to 307 MB), so no cap measured
// on one run would hold on the next.
LimitedRun run(const QString& program, const QStringList& args, const QString& dir, rlim_t limit,
               QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    env.insert(QStringLiteral("TESSIO_THREADS"), QStringLiteral("4"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.setChildProcessModifier([limit] {
        const rlimit stack{kThreadStack, kThreadStack};
        setrlimit(RLIMIT_STACK, &stack);
        const rlimit space{limit, limit};
        setrlimit(RLIMIT_AS, &space);
    });
    p.start(program, args);
    LimitedRun r;
    r.exited = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    if (r.exited)
        r.exit_code = p.exitCode();
    else
        p.kill();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

}  // namespace

LimitedRun run_with_memory_limit(const QString& program, const QStringList& args, const QString& dir,
                                 qint64 limit)
{
    return run(program, args, dir, rlim_t(limit));
}

qint64 measured_memory_need(const QString& program, const QStringList& args, const QString& dir,
                            std::source_location at)
{
    const QTemporaryDir out;
    const QString report = out.path() + QStringLiteral("/vm_peak");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSIO_VM_PEAK_LIBRARY));
    env.insert(QStringLiteral("TESSIO_VM_PEAK_FILE"), report);
    const LimitedRun r = run(program, args, dir, RLIM_INFINITY, env);
    if (!r.exited || r.exit_code != 0) {
        fail(QStringLiteral("%1 %2 failed uncapped: %3").arg(program, args.join(u' '), r.err), at);
        return -1;
    }
    QFile file(report);
    bool ok = file.open(QIODevice::ReadOnly);
    const qint64 kib = ok ? file.readAll().trimmed().toLongLong(&ok) : 0;
    if (!ok || kib <= 0) {
        fail(QStringLiteral("%1 %2 left no peak of address space in '%3'").arg(program, args.join(u' '), report), at);
        return -1;
    }
    return kib << 10;
}

}  // namespace tessio::test
