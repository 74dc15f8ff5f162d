// tesslib's folders as its parts: each includes the others by folder
// ("grid/grid.h"), and the graph of those includes has no cycle, so that
// every folder can be read and changed with only the ones below it in mind.
// base/, at the bottom, includes nothing of the library.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QString kTesslib = QStringLiteral(TESSLIB_SOURCE_DIR);

// Folder -> the folders its files include, read from `root`'s folders
// (the public header's folder apart: it includes nothing of the parts).
using Graph = QMap<QString, QSet<QString>>;

Graph include_graph(const QString& root)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")"),
                                            QRegularExpression::MultilineOption);
    Graph graph;
    const QDir top(root);
    for (const QString& folder : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder == QLatin1String("include") || folder == QLatin1String("cmake"))
            continue;
        graph[folder];
        QDirIterator files(top.filePath(folder), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(file.fileName()));
            const QString text = QString::fromUtf8(file.readAll());
            auto matches = include.globalMatch(text);
            while (matches.hasNext()) {
                const QString to = matches.next().captured(1);
                if (to != folder)
                    graph[folder].insert(to);
            }
        }
    }
    return graph;
}

// A cycle of folders, first and last the same ("a -> b -> a"), or empty.
QStringList find_cycle(const Graph& graph)
{
    enum class Mark { None, OnPath, Done };
    QMap<QString, Mark> marks;
    QStringList path;
    std::function<QStringList(const QString&)> visit = [&](const QString& folder) -> QStringList {
        marks[folder] = Mark::OnPath;
        path << folder;
        QStringList targets = graph.value(folder).values();
        targets.sort();
        for (const QString& to : targets) {
            if (marks.value(to) == Mark::OnPath)
                return path.mid(path.indexOf(to)) << to;
            if (marks.value(to) == Mark::None) {
                const QStringList cycle = visit(to);
                if (!cycle.isEmpty())
                    return cycle;
            }
        }
        path.removeLast();
        marks[folder] = Mark::Done;
        return {};
    };
    for (auto it = graph.keyBegin(); it != graph.keyEnd(); ++it) {
        if (marks.value(*it) == Mark::None) {
            const QStringList cycle = visit(*it);
            if (!cycle.isEmpty())
                return cycle;
        }
    }
    return {};
}

// File of `folder` -> the other folders it includes.
Graph file_includes(const QString& root, const QString& folder)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")"),
                                            QRegularExpression::MultilineOption);
    Graph graph;
    QDirIterator files(QDir(root).filePath(folder), {"*.h", "*.cpp"}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file.fileName()));
        const QString name = QFileInfo(file.fileName()).fileName();
        graph[name];
        auto matches = include.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) {
            const QString to = matches.next().captured(1);
            if (to != folder)
                graph[name].insert(to);
        }
    }
    return graph;
}

QString describe(const Graph& graph)
{
    QStringList lines;
    for (auto it = graph.begin(); it != graph.end(); ++it) {
        QStringList to = it.value().values();
        to.sort();
        lines << it.key() + " -> " + (to.isEmpty() ? QStringLiteral("(nothing)") : to.join(", "));
    }
    return lines.join('\n');
}

void write_file(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void folders_include_each_other_without_a_cycle()
    {
        const Graph graph = include_graph(kTesslib);
        // The folders are there: an empty graph would pass for nothing.
        QVERIFY2(graph.contains("sources") && graph.contains("grid") && graph.contains("base"),
                 qPrintable(describe(graph)));
        const QStringList cycle = find_cycle(graph);
        QVERIFY2(cycle.isEmpty(), qPrintable("tesslib's folders include each other in a cycle: " + cycle.join(" -> ")
                                             + "\n" + describe(graph)));
    }

    void base_includes_nothing_of_the_library()
    {
        const Graph graph = include_graph(kTesslib);
        QVERIFY2(graph.value("base").isEmpty(), qPrintable(describe(graph)));
    }

    // A sheet's plan is arithmetic: it stands on nothing of the library, so
    // that the window and every output read the same numbers. The pages
    // that sheet/ also holds, the PDF and the raster page, write files and
    // stand on the writers' parts.
    void the_sheet_plan_includes_nothing_of_the_library()
    {
        const QStringList pages = {"pdf_sheet.h",   "pdf_sheet.cpp",   "jpeg_data.h", "jpeg_data.cpp",
                                   "raster_page.h", "raster_page.cpp", "png_runs.h",  "png_runs.cpp"};
        const Graph graph = file_includes(kTesslib, "sheet");
        QVERIFY2(graph.contains("plan.cpp") && graph.contains("paper.cpp") && graph.contains("units.h"),
                 qPrintable(describe(graph)));
        for (auto it = graph.begin(); it != graph.end(); ++it) {
            if (!pages.contains(it.key()))
                QVERIFY2(it.value().isEmpty(), qPrintable("sheet/" + it.key() + " is the plan's and includes "
                                                          + it.value().values().join(", ")));
        }
        // The pages are there and reach the writers: a rule that named
        // files gone elsewhere would hold for nothing.
        QVERIFY2(graph.value("pdf_sheet.cpp").contains("output"), qPrintable(describe(graph)));
    }

    // The check itself, on a tree of real files with a cycle of three
    // folders and an include inside one folder, which is no cycle.
    void a_cycle_is_found_and_named()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write_file(dir.filePath("a/a.h"), "#pragma once\n#include \"a/other.h\"\n#include \"b/b.h\"\n");
        write_file(dir.filePath("b/b.cpp"), "#include \"b/b.h\"\n#include <c/c.h>\n");
        write_file(dir.filePath("b/b.h"), "  #  include \"c/c.h\"\n");
        write_file(dir.filePath("c/c.h"), "#pragma once\n#include \"a/a.h\"\n");
        write_file(dir.filePath("d/d.h"), "#include \"a/a.h\"\n");
        const Graph graph = include_graph(dir.path());
        QCOMPARE(graph.value("a"), QSet<QString>({"b"}));
        QCOMPARE(graph.value("b"), QSet<QString>({"c"}));
        QCOMPARE(find_cycle(graph), QStringList({"a", "b", "c", "a"}));

        write_file(dir.filePath("c/c.h"), "#pragma once\n");
        QCOMPARE(find_cycle(include_graph(dir.path())), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestLayout)
#include "test_layout.moc"
