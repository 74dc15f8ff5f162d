// The structs that grow, as a program built against an older header hands
// them over and keeps them: the library reads no member past the caller's
// struct_size and writes none past the size the caller knows, and every
// member is in the library's list of them.
#include "base/sized.h"

#include <tesslib/tesslib.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {

struct Layout {
    std::size_t size;
    std::size_t align;
    std::vector<std::size_t> offsets, sizes, aligns;
    std::vector<std::string> names;
};

template <class T>
Layout layout()
{
    Layout l{sizeof(T), alignof(T), {}, {}, {}, {}};
    for (const auto& m : tesslib::sized_members<T>()) {
        l.offsets.push_back(m.offset);
        l.sizes.push_back(m.size);
        l.aligns.push_back(m.align);
        l.names.push_back(m.name);
    }
    return l;
}

std::size_t aligned(std::size_t at, std::size_t align) { return (at + align - 1) / align * align; }

template <class T, class M>
std::size_t offset_of(M T::*member)
{
    const T probe{};
    return std::size_t(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
}

// An object of T as an older build made it: its struct_size ends before
// `end`, and what a newer T holds from there on is garbage the caller never
// wrote.
template <class T>
struct Older {
    alignas(T) unsigned char bytes[sizeof(T)];
    unsigned char kept[sizeof(T)];
    std::size_t end;
    T* t;
    explicit Older(std::size_t end) : end(end)
    {
        t = new (bytes) T;
        std::memcpy(kept, bytes, sizeof(T));
        std::memset(bytes + end, 0xa5, sizeof(T) - end);
        t->struct_size = end;
    }
    // The members past `end`, as they were made, for their destructors.
    ~Older()
    {
        std::memcpy(bytes + end, kept + end, sizeof(T) - end);
        t->~T();
    }
};

QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

Q_DECLARE_METATYPE(Layout)

class TestSized : public QObject {
    Q_OBJECT

private slots:
    void listed_data();
    void listed();
    void older_options();
    void older_grid();
    void older_sheet();
    void older_returns();

private:
    QTemporaryDir dir_;
};

// The members each struct had when its layout was first released: a member
// appended since must begin where that struct ended, never in its padding,
// which an older caller's object holds as garbage.
void TestSized::listed_data()
{
    QTest::addColumn<Layout>("l");
    QTest::addColumn<int>("released");
    QTest::newRow("Options") << layout<tesslib::Options>() << 14;
    QTest::newRow("Grid") << layout<tesslib::Grid>() << 7;
    QTest::newRow("Sheet") << layout<tesslib::Sheet>() << 26;
    QTest::newRow("GridInfo") << layout<tesslib::GridInfo>() << 6;
    QTest::newRow("SheetPlan") << layout<tesslib::SheetPlan>() << 31;
}

void TestSized::listed()
{
    QFETCH(Layout, l);
    QFETCH(int, released);
    QVERIFY(std::size_t(released) <= l.offsets.size());
    std::size_t end = 0, align = 1, released_size = 0;
    for (std::size_t i = 0; i < l.offsets.size(); ++i) {
        const QByteArray name = QByteArray::fromStdString(l.names[i]);
        // In their order, each where the one before it leaves room for it:
        // a member missing from sized.cpp's list would leave a gap.
        QVERIFY2(l.offsets[i] == aligned(end, l.aligns[i]), name + ": not where the member before it ends");
        if (int(i) >= released)
            QVERIFY2(l.offsets[i] >= released_size, name + ": in the released struct's padding");
        end = l.offsets[i] + l.sizes[i];
        align = std::max(align, l.aligns[i]);
        if (int(i) + 1 == released) released_size = aligned(end, align);
    }
    QVERIFY2(aligned(end, l.align) == l.size,
             "the struct is larger than its listed members: a member missing from sized.cpp's list");
}

// Before the formats' options: garbage where they and the crop lie would be
// refused (a quality, a turn, a crop out of range) if read; the defaults
// are read instead, and the members it holds are.
void TestSized::older_options()
{
    const QString src = dir_.filePath("src.png");
    QImage picture(30, 20, QImage::Format_RGB888);
    picture.fill(QColor(10, 120, 200));
    QVERIFY(picture.save(src));
    const std::size_t end = offset_of(&tesslib::Options::png_compression_level);
    Older<tesslib::Options> older(end);
    int told = 0;
    older.t->progress = [&told](double) { ++told; };
    tesslib::Grid grid;
    grid.cols = 3;
    grid.rows = 2;
    grid.gap = 4;
    grid.bg = "#ff8000";
    const QString out = dir_.filePath("older.jpg"), now = dir_.filePath("now.jpg");
    tesslib::create_image(src.toStdString(), out.toStdString(), grid, *older.t);
    tesslib::create_image(src.toStdString(), now.toStdString(), grid, tesslib::Options{});
    QVERIFY(told > 0);
    QVERIFY(!read_file(out).isEmpty());
    QVERIFY(read_file(out) == read_file(now));
    const tesslib::GridInfo info =
        tesslib::grid_info(tesslib::read_image_info(src.toStdString()), out.toStdString(), grid, *older.t);
    QCOMPARE(QString::fromStdString(info.refusal), QString());
}

void TestSized::older_grid()
{
    const QString src = dir_.filePath("src.png");
    QImage picture(30, 20, QImage::Format_RGB888);
    picture.fill(QColor(200, 20, 90));
    QVERIFY(picture.save(src));
    Older<tesslib::Grid> older(offset_of(&tesslib::Grid::crop));
    older.t->cols = 2;
    older.t->rows = 5;
    older.t->gap = 1;
    tesslib::Grid now;
    now.cols = 2;
    now.rows = 5;
    now.gap = 1;
    const QString out = dir_.filePath("older.png"), then = dir_.filePath("now.png");
    tesslib::create_image(src.toStdString(), out.toStdString(), *older.t);
    tesslib::create_image(src.toStdString(), then.toStdString(), now);
    QVERIFY(!read_file(out).isEmpty());
    QVERIFY(read_file(out) == read_file(then));
    const tesslib::GridInfo info = tesslib::grid_info(tesslib::read_image_info(src.toStdString()), "x.png", *older.t);
    QCOMPARE(QString::fromStdString(info.refusal), QString());
    QCOMPARE(info.width, 2 * 30 + 3);
    QCOMPARE(info.height, 5 * 20 + 6);
}

// Before the crop, the turn and the document: a plan as if none were asked.
void TestSized::older_sheet()
{
    Older<tesslib::Sheet> older(offset_of(&tesslib::Sheet::crop));
    older.t->tile_width_pt = 100;
    older.t->tile_height_pt = 140;
    tesslib::Sheet now;
    now.tile_width_pt = 100;
    now.tile_height_pt = 140;
    const tesslib::SheetPlan got = tesslib::plan_sheet(*older.t, 800, 600);
    const tesslib::SheetPlan want = tesslib::plan_sheet(now, 800, 600);
    QCOMPARE(QString::fromStdString(got.summary), QString::fromStdString(want.summary));
    QCOMPARE(got.copies, want.copies);
    QCOMPARE(got.crop.width, 800);
    QCOMPARE(got.turn, 0);
}

// A caller that knows a shorter struct keeps what lies past it as it was.
void TestSized::older_returns()
{
    tesslib::ImageInfo source;
    source.width = 10;
    source.height = 10;
    source.channels = 4;
    tesslib::Grid grid;
    grid.cols = 2;
    grid.rows = 2;
    tesslib::GridInfo info;
    info.refusal_details.kind = tesslib::ErrorKind::NotAPaper;
    info.refusal_details.name = "untouched";
    tesslib::detail::grid_info(info, offset_of(&tesslib::GridInfo::refusal_details), source, "out.jpg", grid, {});
    QCOMPARE(QString::fromStdString(info.refusal), QString("JPEG cannot store transparency: save as PNG"));
    QCOMPARE(info.refusal_details.kind, tesslib::ErrorKind::NotAPaper);
    QCOMPARE(QString::fromStdString(info.refusal_details.name), QString("untouched"));
    tesslib::detail::grid_info(info, sizeof info, source, "out.jpg", grid, {});
    QCOMPARE(info.refusal_details.kind, tesslib::ErrorKind::NoTransparency);

    tesslib::Sheet sheet;
    sheet.tile_width_pt = 100;
    sheet.tile_height_pt = 140;
    tesslib::SheetPlan plan;
    plan.blocks = {tesslib::RectPt{1, 2, 3, 4}};
    tesslib::detail::plan_sheet(plan, offset_of(&tesslib::SheetPlan::blocks), sheet, 800, 600, 0, 0);
    QVERIFY(plan.copies > 0);
    QCOMPARE(plan.blocks.size(), std::size_t(1));
    QCOMPARE(plan.blocks[0].width, 3.0);
    tesslib::detail::plan_sheet(plan, sizeof plan, sheet, 800, 600, 0, 0);
    QCOMPARE(plan.blocks.size(), std::size_t(1));
    QCOMPARE(plan.blocks[0].x, plan.block.x);
}

QTEST_GUILESS_MAIN(TestSized)
#include "test_sized.moc"
