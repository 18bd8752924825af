#include "serial/StatusTimer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The status label as the timer writes it: its caption and tool tip, and how often it was written.
// `since` is started by the test; `emptiedAfterMs` is when the label was emptied, by it.
struct Label {
    QString text = u"ステータスの表示"_s;
    QString detail;
    int writes = 0;
    QElapsedTimer since;
    qint64 emptiedAfterMs = -1;

    StatusTimer::Writer writer() {
        return [this](const QString &message, const QString &messageDetail) {
            text = message;
            detail = messageDetail;
            ++writes;
            if (message.isEmpty() && since.isValid())
                emptiedAfterMs = since.elapsed();
        };
    }
};

class StatusTimerTest : public QObject {
    Q_OBJECT

    // A tenth of the real interval: the same order of events in less time.
    static constexpr int shortMs = StatusTimer::clearAfterMs / 10;

private Q_SLOTS:
    void messageStandsForTheWholeInterval() {
        Label label;
        StatusTimer status(label.writer());
        label.since.start();
        status.show(u"ポートオープン完了"_s);
        QTRY_VERIFY_WITH_TIMEOUT(label.text.isEmpty(), 10 * StatusTimer::clearAfterMs);
        QVERIFY2(label.emptiedAfterMs >= StatusTimer::clearAfterMs,
                 qPrintable(QString::number(label.emptiedAfterMs)));
        QVERIFY(!status.isArmed());
    }

    void clearsAfterTheLatestMessageNotTheFirst() {
        Label label;
        StatusTimer status(label.writer(), nullptr, shortMs);
        status.show(u"ポートオープン完了"_s);
        QTest::qWait(shortMs * 2 / 3);
        label.since.start();
        status.show(u"ポートクローズ完了"_s);
        QCOMPARE(label.text, u"ポートクローズ完了"_s);

        // Emptied a whole interval after the second message, not after the first. (Where the wait
        // above overran the interval, the first message was cleared before the second came.)
        QTRY_VERIFY_WITH_TIMEOUT(label.text.isEmpty(), 10 * shortMs);
        QVERIFY2(label.emptiedAfterMs >= shortMs,
                 qPrintable(QString::number(label.emptiedAfterMs)));
        QVERIFY(!status.isArmed());
    }

    void oneArmingGivesOneClearing() {
        Label label;
        StatusTimer status(label.writer(), nullptr, shortMs);
        status.show(u"ポート設定完了"_s);
        QTRY_COMPARE_WITH_TIMEOUT(label.writes, 2, 10 * shortMs);
        QTest::qWait(2 * shortMs);
        QCOMPARE(label.writes, 2);
    }

    void detailStandsWithItsMessage() {
        Label label;
        StatusTimer status(label.writer(), nullptr, shortMs);
        status.show(u"ポートオープン失敗"_s, u"/dev/ttyUSB0 を使う権限がありません"_s);
        QCOMPARE(label.detail, u"/dev/ttyUSB0 を使う権限がありません"_s);
        // A message without a detail takes the earlier one away.
        status.show(u"ポートクローズ完了"_s);
        QCOMPARE(label.detail, QString());
        status.show(u"ポートオープン失敗"_s, u"使用中"_s);
        QTRY_VERIFY_WITH_TIMEOUT(label.text.isEmpty(), 10 * shortMs);
        QCOMPARE(label.detail, QString());
    }

    // A close's report comes after its message: it stands with it, which is neither shown nor
    // announced again but stands a whole interval more; after the clearing it stands alone.
    void aLateDetailStandsWithTheMessage() {
        Label label;
        StatusTimer status(label.writer(), nullptr, shortMs);
        QStringList announced;
        status.setAnnouncer([&](const QString &message) { announced << message; });
        status.show(u"ポートクローズ完了"_s);
        QTest::qWait(shortMs * 2 / 3);
        status.amend(u"送信を待っていたコマンド 7 件を送らずにポートを閉じました。"_s);
        QCOMPARE(label.text, u"ポートクローズ完了"_s);
        QCOMPARE(label.detail, u"送信を待っていたコマンド 7 件を送らずにポートを閉じました。"_s);
        QCOMPARE(announced, QStringList{u"ポートクローズ完了"_s});
        QTest::qWait(shortMs * 2 / 3);
        QCOMPARE(label.text, u"ポートクローズ完了"_s);
        QTRY_VERIFY_WITH_TIMEOUT(label.text.isEmpty(), 10 * shortMs);
        QCOMPARE(label.detail, QString());

        status.amend(u"残り 36 バイトを破棄しました"_s);
        QCOMPARE(label.text, QString());
        QCOMPARE(label.detail, u"残り 36 バイトを破棄しました"_s);
        QVERIFY(!status.isArmed());
        status.show(u"ポートオープン完了"_s);
        QCOMPARE(label.detail, QString());
        QCOMPARE(announced.size(), 2);
    }
};

QTEST_GUILESS_MAIN(StatusTimerTest)
#include "tst_statustimer.moc"
