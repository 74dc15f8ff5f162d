// The preview area, which also takes image files dropped onto it.
#pragma once

#include <QLabel>
#include <functional>

namespace tessio {

class PreviewLabel : public QLabel {
    Q_OBJECT
public:
    template <typename... Args>
    explicit PreviewLabel(std::function<void(const QString&)> on_drop, Args&&... args)
        : QLabel(std::forward<Args>(args)...), _on_drop(std::move(on_drop))
    {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void(const QString&)> _on_drop;
};

}  // namespace tessio
