// Where the handwriting dialog goes on the signer's screen relative to the mark being signed.
#include "app/DialogPlacement.h"

#include <QtTest>

// One table-driven test: each row of placement_data() gives a mark and the expected top-left
// corner of the dialog, and placement() repeats the same dialog and screen sizes, so the two must
// be changed together.
class tst_DialogPlacement : public QObject {
    Q_OBJECT

private slots:
    void placement_data()
    {
        // A 640 x 500 dialog on a 1280 x 1024 screen right of a 1920-pixel one.
        QTest::addColumn<QRect>("mark");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(1920, 0, 1280, 1024);
        // Half the free space on each axis: (1280 - 640) / 2 = 320 and (1024 - 500) / 2 = 262.
        const QPoint centred(1920 + 320, 262);
        QTest::newRow("no mark in view: centred") << QRect() << centred;
        QTest::newRow("a mark the centred dialog leaves free: centred")
            << QRect(1950, 20, 200, 100) << centred;
        QTest::newRow("a mark high up: below it, under its middle")
            << QRect(2400, 150, 320, 160) << QPoint(2560 - 320, 150 + 160 + 8);
        QTest::newRow("a mark low down: above it")
            << QRect(2400, 700, 320, 160) << QPoint(2240, 700 - 8 - 500);
        QTest::newRow("a mark near the right edge: kept on the screen")
            << QRect(2700, 300, 400, 200) << QPoint(3200 - 640, 508);
        // Only y 0 to 300 is on the screen, so the dialog starts at 300 + 8.
        QTest::newRow("a mark partly off the top: its visible part counts")
            << QRect(2400, -100, 320, 400) << QPoint(2240, 308);
        // Above has 375 pixels and below 469, too few for 500; the right has 675, the left 245.
        QTest::newRow("no room above or below: beside it, on the roomier side")
            << QRect(2165, 375, 360, 180) << QPoint(2525 + 8, 465 - 250);
        // 504 - 8 - 500 would be -4, so the top stops at 0 and 4 pixels of gap remain.
        QTest::newRow("only just room above: the gap gives way")
            << QRect(2400, 504, 320, 200) << QPoint(2240, 0);
        QTest::newRow("no room above, below or beside: centred") << QRect(2300, 300, 700, 400) << centred;
    }
    void placement()
    {
        QFETCH(QRect, mark);
        QFETCH(QPoint, expected);
        const QSize dialog(640, 500);
        const QRect screen(1920, 0, 1280, 1024);
        const QPoint at = placeBesideMark(dialog, mark, screen);
        QCOMPARE(at, expected);
        QVERIFY(screen.contains(QRect(at, dialog)));
    }
};

QTEST_MAIN(tst_DialogPlacement)
#include "tst_DialogPlacement.moc"
