// A drag source for the end-to-end drop test, in a process of its own: a
// small window at a fixed place that, pressed with the mouse, drags the URL
// of the file named on its command line (text/uri-list and nothing else)
// through the X server. It prints "dragging" when the drag starts, "over
// copy" (or "over ignore") each time the target under the pointer changes its
// mind about taking it, and at the end what the target made of it ("copy",
// "move", "link" or "ignore"). It stays
// until it is ended: the target asks for the dragged data after the drop, of
// a source that must still be there to answer.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

const char* name(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    case Qt::LinkAction:
        return "link";
    default:
        return "ignore";
    }
}

class DragSource : public QWidget {
public:
    explicit DragSource(QString path) : _path(std::move(path))
    {
        setWindowTitle(QStringLiteral("tessio drag source"));
        // A colour of its own, so that it is easy to tell apart on a screenshot.
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(255, 0, 255));
        setPalette(colours);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || _dragged)
            return;
        _dragged = true;
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(_path)});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            std::printf("over %s\n", name(action));
            std::fflush(stdout);
        });
        std::puts("dragging");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::puts(name(action));
        std::fflush(stdout);
    }

private:
    const QString _path;
    bool _dragged = false;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) {
        std::fputs("usage: drag_source FILE X Y\n", stderr);
        return 2;
    }
    DragSource source(args.at(1));
    source.setGeometry(args.at(2).toInt(), args.at(3).toInt(), 120, 90);
    source.show();
    return application.exec();
}
