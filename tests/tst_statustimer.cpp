#include "serial/StatusTimer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class StatusTimerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clearsAfterTheLatestMessageNotTheFirst() {
        QString label = u"ステータスの表示"_s;
        StatusTimer status([&label](const QString &text, const QString &) { label = text; });

        QElapsedTimer sinceSecond;
        status.show(u"ポートオープン完了"_s);
        QTest::qWait(2000);
        status.show(u"ポートクローズ完了"_s);
        sinceSecond.start();
        QCOMPARE(label, u"ポートクローズ完了"_s);

        // 3000 ms after the first message the second one still stands.
        QTest::qWait(1500);
        QCOMPARE(label, u"ポートクローズ完了"_s);
        QVERIFY(status.isArmed());

        QTRY_VERIFY_WITH_TIMEOUT(label.isEmpty(), 5000);
        QVERIFY(sinceSecond.elapsed() >= StatusTimer::clearAfterMs);
        QVERIFY(!status.isArmed());
    }

    void oneArmingGivesOneClearing() {
        int writes = 0;
        StatusTimer status([&writes](const QString &, const QString &) { ++writes; });
        status.show(u"ポート設定完了"_s);
        QTRY_COMPARE_WITH_TIMEOUT(writes, 2, 5000);
        QTest::qWait(3500);
        QCOMPARE(writes, 2);
    }
};

QTEST_GUILESS_MAIN(StatusTimerTest)
#include "tst_statustimer.moc"
