#include "monitor/ASCII.h"
#include "monitor/MonitorWidget.h"
#include "monitor/PaneMetrics.h"
#include "support/MainWindowHarness.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every paint event of the program's widgets, with the region painted.
class PaintRecorder : public QObject {
public:
    PaintRecorder() { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            m_painted[static_cast<QWidget *>(watched)] +=
                static_cast<QPaintEvent *>(event)->region();
        return false;
    }

    void clear() { m_painted.clear(); }
    bool painted(QWidget *widget) const { return m_painted.contains(widget); }
    QRegion region(QWidget *widget) const { return m_painted.value(widget); }
    QList<QWidget *> widgets() const { return m_painted.keys(); }
    // All that was painted, in the window's coordinates.
    QRegion inWindow() const {
        QRegion all;
        for (auto it = m_painted.cbegin(); it != m_painted.cend(); ++it)
            all += it.value().translated(it.key()->mapTo(it.key()->window(), QPoint(0, 0)));
        return all;
    }

private:
    QHash<QWidget *, QRegion> m_painted;
};

QGroupBox *frameTitled(const FormMarvex &form, const QString &title) {
    for (QGroupBox *box : form.findChildren<QGroupBox *>()) {
        if (box->title() == title)
            return box;
    }
    return nullptr;
}

// Lets the pane's frame timer run out and the window paint what it was asked to.
void settle() {
    QTest::qWait(70);
    QApplication::processEvents();
}

// What the screen shows of the pane's viewport, against a paint of the whole of it now.
void expectScreenShowsThePane(MonitorWidget &view) {
    QWidget *viewport = view.viewport();
    const QPoint at = viewport->mapTo(view.window(), QPoint(0, 0));
    const QImage shown = view.screen()
                             ->grabWindow(view.window()->winId(), at.x(), at.y(), viewport->width(),
                                          viewport->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage painted = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), painted.size());
    QVERIFY(shown == painted);
}

// The main window shown, its port open, the pane's frame painted.
struct OpenWindow {
    OpenWindow() {
        h.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        h.configurePort();
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        settle();
    }

    void receive(const QByteArray &bytes) {
        h.receive(bytes);
        settle();
    }

    MainWindowHarness h;
};

} // namespace

class RepaintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A piece that lengthens the last row repaints the new end of that row and nothing around
    // it.
    void aTrickleRepaintsOneRow() {
        OpenWindow w;
        MonitorWidget &pane = *w.h.form->Text2();
        for (int line = 0; line < 30; ++line)
            w.receive("OUTPUT 1,ON\r");
        w.receive("MEM");

        PaintRecorder recorder;
        w.receive("ORY 2");
        QCOMPARE(recorder.widgets(), QList<QWidget *>{pane.viewport()});
        const QRect painted = recorder.region(pane.viewport()).boundingRect();
        const QRect grown = pane.characterRect(pane.length() - 5);
        QVERIFY2(painted.left() < grown.left() && painted.left() > grown.left() - grown.width() * 2,
                 qPrintable(u"%1 against %2"_s.arg(painted.left()).arg(grown.left())));
        QCOMPARE(painted.right(), pane.viewport()->rect().right());
        QVERIFY2(painted.height() <= pane.viewport()->height() / 4,
                 qPrintable(QString::number(painted.height())));
        expectScreenShowsThePane(pane);
    }

    // Rows that scroll up move with their pixels: only the row that comes into view is painted,
    // and the scroll bar that follows it.
    void aNewRowScrollsTheOthers() {
        OpenWindow w;
        MonitorWidget &pane = *w.h.form->Text2();
        for (int line = 0; line < 30; ++line)
            w.receive("MEMORY " + QByteArray::number(line) + '\r');
        const int before = pane.verticalScrollBar()->value();

        PaintRecorder recorder;
        w.receive("STATUS?\r");
        QCOMPARE(pane.verticalScrollBar()->value(), before + 1);
        QWidget *viewport = pane.viewport();
        const QRegion rows = recorder.region(viewport);
        int height = 0;
        for (const QRect &rect : rows)
            height += rect.height();
        QVERIFY2(height <= viewport->height() / 3, qPrintable(QString::number(height)));
        // The scroll bar paints what lies behind it: neither the pane's frame nor the frame
        // "送受信モニタ" is painted with it.
        for (QWidget *painted : recorder.widgets())
            QVERIFY2(painted == viewport || painted == pane.verticalScrollBar(),
                     painted->metaObject()->className());
        expectScreenShowsThePane(pane);
    }

    // Rows come while the slider stays where it stands: the scroll bar is not painted again,
    // and whenever it is not, the screen still shows it as a paint of it now does.
    void theScrollBarIsPaintedWhenItsLookChanges() {
        OpenWindow w;
        MonitorWidget &pane = *w.h.form->Text2();
        QScrollBar *bar = pane.verticalScrollBar();
        int barPaints = 0;
        for (int line = 0; line < 400; ++line) {
            PaintRecorder recorder;
            w.receive("MEASURE:VOLTAGE? " + QByteArray::number(line) + '\r');
            barPaints += recorder.painted(bar);
            const QPoint at = bar->mapTo(bar->window(), QPoint(0, 0));
            const QImage shown = bar->screen()
                                     ->grabWindow(bar->window()->winId(), at.x(), at.y(),
                                                  bar->width(), bar->height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            QVERIFY2(shown == bar->grab().toImage().convertToFormat(QImage::Format_RGB32),
                     qPrintable(u"after line %1"_s.arg(line)));
        }
        QVERIFY2(barPaints < 100, qPrintable(QString::number(barPaints)));
        QVERIFY(bar->maximum() > 100);
    }

    // Whatever came in pieces, cut by the trim, selected or not, the screen ends up showing
    // what a paint of the whole pane shows.
    void theScreenShowsWhatAFullPaintShows() {
        OpenWindow w;
        MonitorWidget &pane = *w.h.form->Text2();
        QRandomGenerator random(1612);
        for (int step = 0; step < 300; ++step) {
            QByteArray bytes(qsizetype(1 + random.bounded(300)), Qt::Uninitialized);
            for (char &byte : bytes)
                byte = char(random.bounded(10) == 0 ? '\r' : random.bounded(256));
            w.h.receive(bytes);
            if (step % 50 == 25)
                pane.select(pane.length() - 200, pane.length() - 20);
            if (step % 7 == 0) {
                settle();
                expectScreenShowsThePane(pane);
            }
        }
        QVERIFY(pane.length() > 8000);
        pane.setFocus();
        pane.verticalScrollBar()->setValue(3);
        settle();
        expectScreenShowsThePane(pane);
    }

    // The monitor's ASCII, every printable character of it, shows the pixels that Qt's own text
    // drawing gives the rows, in the pane's colours and its face without kerning: in the pane's
    // face, and in faces that cannot be copied from cells of whole pixels.
    void plainRowsShowTheGlyphsAsQtDrawsThem_data() {
        QTest::addColumn<qreal>("pointSize");
        QTest::addColumn<bool>("italic");
        QTest::newRow("the pane's face") << qreal(12) << false;
        QTest::newRow("advances of fractions of a pixel") << qreal(13) << false;
        QTest::newRow("a slanted face, its ink out of its cell") << qreal(12) << true;
    }
    void plainRowsShowTheGlyphsAsQtDrawsThem() {
        QFETCH(qreal, pointSize);
        QFETCH(bool, italic);
        OpenWindow w;
        MonitorWidget &pane = *w.h.form->Text2();
        QFont font = pane.font();
        font.setPointSizeF(pointSize);
        font.setItalic(italic);
        pane.setFont(font);
        QByteArray printable;
        for (char c = 0x20; c < 0x7f; ++c)
            printable += c;
        for (int line = 0; line < 12; ++line)
            w.receive(printable.mid(line * 8) + printable.left(line * 8) + '\r');
        QVERIFY(!pane.hasFocus());

        const QFont face = PaneMetrics::unkernedFont(pane.font());
        const QFontMetricsF metrics(face);
        const int lineHeight = int(std::ceil(metrics.lineSpacing()));
        const int ascent = int(std::ceil(metrics.ascent()));
        const QPalette &palette = pane.viewport()->palette();
        QImage expected(pane.viewport()->size(), QImage::Format_RGB32);
        expected.fill(palette.color(QPalette::Base));
        {
            QPainter painter(&expected);
            painter.setFont(face);
            painter.setPen(palette.color(QPalette::Text));
            const qsizetype first = pane.firstVisibleRow();
            for (qsizetype slot = 0; slot <= pane.visibleRowCount(); ++slot) {
                if (first + slot >= pane.rows().lineCount())
                    break;
                const VisualLine &row = pane.rows().line(first + slot);
                painter.drawText(QPointF(PaneMetrics::textMargin,
                                         PaneMetrics::textMargin + slot * lineHeight + ascent),
                                 pane.text().mid(row.start, row.length));
            }
        }
        QVERIFY(pane.rows().lineCount() > pane.visibleRowCount());
        QVERIFY(pane.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32) ==
                expected);
        expectScreenShowsThePane(pane);
    }

    // The send button is drawn over its frame: a press repaints the button alone.
    void aPressOfSendRepaintsTheButtonOnly() {
        OpenWindow w;
        QPushButton *send = w.h.form->Command2();
        QVERIFY(send->isEnabled());

        PaintRecorder recorder;
        QTest::mousePress(send, Qt::LeftButton);
        QApplication::processEvents();
        QTest::mouseRelease(send, Qt::LeftButton);
        settle();
        QCOMPARE(w.h.device().record()->taken, ":OUTPUT BYTE0,255\r");
        QVERIFY(recorder.painted(send));
        QVERIFY(!recorder.painted(frameTitled(*w.h.form, u"コマンド送信"_s)));
        QVERIFY(!recorder.painted(frameTitled(*w.h.form, u"送受信モニタ"_s)));
        QVERIFY(!recorder.painted(w.h.form.get()));
    }
};

QTEST_MAIN(RepaintTest)
#include "tst_repaint.moc"
