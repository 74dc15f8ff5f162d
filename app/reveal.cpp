// Handing the saved grid to the desktop: its file manager and its viewer.
#include "app.h"
#include "desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tessio {

namespace {

bool is_desktop_of_its_own(const QString& os)
{
    return os == QLatin1String("Windows") || os == QLatin1String("Darwin");
}

}  // namespace

void App::_open_output_folder()
{
    if (_output_path.isEmpty())
        return;
    // Absolute, so that no file name can pass for an option of the program.
    const QString path = QFileInfo(_output_path).absoluteFilePath();
    const QString os = os_name();
    const bool unix_desktop = !is_desktop_of_its_own(os);

    const QList<Launch> candidates =
        reveal_candidates(os, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), path);
    for (const Launch& launch : candidates) {
        QString error;
        const StartResult result = start_detached(launch, unix_desktop, &error);
        if (result == StartResult::Started)
            return;
        if (result == StartResult::NotFound && unix_desktop)
            continue;
        _show_error(error);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void App::_view_output_image()
{
    if (_output_path.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(_output_path).absoluteFilePath()));
}

}  // namespace tessio
