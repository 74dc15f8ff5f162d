#include "desktop.h"

#include "error_text.h"
#include "tessio.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#if !defined(Q_OS_WIN)
#include <sys/utsname.h>
#endif

namespace tessio {

QString os_name()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_DARWIN)
    return QStringLiteral("Darwin");
#else
    struct utsname info {};
    if (::uname(&info) == 0)
        return QString::fromLocal8Bit(info.sysname);
    return QStringLiteral("Linux");
#endif
}

namespace {

// Words looked for in XDG_CURRENT_DESKTOP and the file manager each one
// brings; the first rule that matches wins.
struct DesktopRule {
    QStringList words;
    QString program;
};

const QList<DesktopRule>& desktop_rules()
{
    static const QList<DesktopRule> rules = {
        {{QStringLiteral("kde"), QStringLiteral("plasma")}, QStringLiteral("dolphin")},
        {{QStringLiteral("gnome"), QStringLiteral("unity")}, QStringLiteral("nautilus")},
        {{QStringLiteral("x-cinnamon")}, QStringLiteral("nemo")},
        {{QStringLiteral("xfce")}, QStringLiteral("thunar")},
        {{QStringLiteral("lxqt")}, QStringLiteral("pcmanfm-qt")},
        {{QStringLiteral("lxde")}, QStringLiteral("pcmanfm")},
    };
    return rules;
}

QString desktop_file_manager(const QString& desktop)
{
    const QString lowered = desktop.toLower();
    for (const DesktopRule& rule : desktop_rules()) {
        for (const QString& word : rule.words) {
            if (lowered.contains(word))
                return rule.program;
        }
    }
    return {};
}

}  // namespace

QList<Launch> reveal_candidates(const QString& os, const QString& desktop, const QString& path)
{
    if (os == QLatin1String("Windows"))
        return {{QStringLiteral("explorer"), {QStringLiteral("/select,"), path}}};
    if (os == QLatin1String("Darwin"))
        return {{QStringLiteral("open"), {QStringLiteral("-R"), path}}};

    const QString folder = QFileInfo(path).absolutePath();
    QList<Launch> candidates = {
        {QStringLiteral("nautilus"), {QStringLiteral("--select"), path}},
        {QStringLiteral("dolphin"), {QStringLiteral("--select"), path}},
        {QStringLiteral("nemo"), {path}},
        {QStringLiteral("thunar"), {path}},
        {QStringLiteral("pcmanfm-qt"), {folder}},
        {QStringLiteral("pcmanfm"), {folder}},
    };
    const QString own = desktop_file_manager(desktop);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (candidates[i].program == own) {
            candidates.move(i, 0);
            break;
        }
    }
    return candidates;
}

StartResult start_detached(const Launch& launch, bool own_session, QString* error)
{
    // Looked up first: QProcess reports a missing program and one that fails
    // to run alike, and only the first may be passed over.
    if (QStandardPaths::findExecutable(launch.program).isEmpty()) {
        if (error)
            *error = tk_msg(QStringLiteral("err_start_not_found")).arg(launch.program);
        return StartResult::NotFound;
    }

    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    if (own_session) {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    // On Unix, startDetached already puts the program in a session of its own
    // (setsid); it does not run a child-process modifier.
    if (!process.startDetached()) {
        if (error)
            *error = tk_msg(QStringLiteral("err_start_failed"))
                         .arg(launch.program, qt_reason_text(process.errorString(), 0));
        return StartResult::Failed;
    }
    return StartResult::Started;
}

}  // namespace tessio
