// Device-pixel rectangles of the display services in Qt's scaled window coordinates: the
// pen display's screen where Qt scales it.
#include "app/ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

Q_DECLARE_METATYPE(QVector<ScaledScreen>)

class tst_ScreenScale : public QObject {
    Q_OBJECT

private slots:
    void mapped_data()
    {
        QTest::addColumn<QVector<ScaledScreen>>("screens");
        QTest::addColumn<QRect>("devicePixels");
        QTest::addColumn<QRect>("expected");
        // An operator's screen of 3840 x 2160 device pixels at twice the density, the pen
        // display of 1920 x 1080 right of it.
        const QVector<ScaledScreen> operatorScaled{{QRect(0, 0, 1920, 1080), 2.0}, {QRect(3840, 0, 1920, 1080), 1.0}};
        QTest::newRow("pen display at scale 1 beside a scaled screen: unchanged")
            << operatorScaled << QRect(3840, 0, 1920, 1080) << QRect(3840, 0, 1920, 1080);
        QTest::newRow("the scaled screen itself: its Qt geometry")
            << operatorScaled << QRect(0, 0, 3840, 2160) << QRect(0, 0, 1920, 1080);
        const QVector<ScaledScreen> tabletScaled{{QRect(0, 0, 1920, 1080), 1.0}, {QRect(1920, 0, 960, 540), 2.0}};
        QTest::newRow("a dense pen display scaled by 2: its Qt geometry")
            << tabletScaled << QRect(1920, 0, 1920, 1080) << QRect(1920, 0, 960, 540);
        QTest::newRow("part of a scaled screen: scaled about the screen's corner")
            << tabletScaled << QRect(2120, 100, 400, 200) << QRect(2020, 50, 200, 100);
        const QVector<ScaledScreen> fractional{{QRect(0, 0, 1280, 720), 1.5}};
        QTest::newRow("a scale of 1.5") << fractional << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1280, 720);
        QTest::newRow("on no screen: unchanged") << operatorScaled << QRect(9000, 0, 100, 100) << QRect(9000, 0, 100, 100);
        QTest::newRow("no screens at all: unchanged") << QVector<ScaledScreen>() << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
    }
    void mapped()
    {
        QFETCH(QVector<ScaledScreen>, screens);
        QFETCH(QRect, devicePixels);
        QFETCH(QRect, expected);
        QCOMPARE(toQtScreenRect(devicePixels, screens), expected);
    }

    // Over the application's own screens (one offscreen screen of scale 1, or 2 with
    // QT_SCALE_FACTOR=2): the screen's device-pixel rectangle becomes its Qt geometry.
    void applicationScreens()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect geometry = screen->geometry();
        const QRect device(geometry.topLeft(), (QSizeF(geometry.size()) * screen->devicePixelRatio()).toSize());
        QCOMPARE(toQtScreenRect(device), geometry);
    }
};

QTEST_MAIN(tst_ScreenScale)
#include "tst_ScreenScale.moc"
