// Decoding of pen and key reports into packets.
#include "device/ReportDecoding.h"
#include "device/SSKeyDataPacket.h"
#include "device/SSPenDataPacket.h"

#include <QtTest>
#include <vector>

using Bytes = std::vector<uint8_t>;
// Lets QVariant hold a byte vector, which addColumn<Bytes>() and QFETCH(Bytes, ...) need in order
// to pass whole reports through the data tables.
Q_DECLARE_METATYPE(Bytes)

namespace {
// A pen report of `size` bytes with w-byte coordinates; the rest is filled with 0xEE so that
// bytes read by mistake show up.
Bytes penReport(size_t size, size_t w, uint8_t status, uint32_t x, uint32_t y, uint16_t pressure)
{
    // The size must be at least 5 + 2 * w (9 for w = 2, 11 for w = 3), because the pressure is
    // written up to index 4 + 2 * w without a check.
    Bytes r(size, 0xEE);
    r[0] = 0x09;
    r[1] = 0x41;
    r[2] = status;
    // Coordinates go in low byte first, all of x before y: x = 0x12345 with w = 3 becomes 45 23 01
    // at indexes 3 to 5.
    for (size_t i = 0; i < w; ++i) {
        r[3 + i] = uint8_t(x >> (8 * i));
        r[3 + w + i] = uint8_t(y >> (8 * i));
    }
    r[3 + 2 * w] = uint8_t(pressure);
    r[3 + 2 * w + 1] = uint8_t(pressure >> 8);
    return r;
}

// Bytes 0 to 3 are written unconditionally, so size must be at least 4. The mask follows low byte
// first and is cut off where the report ends; a size of 7 loses its top byte.
Bytes keyReport(uint8_t subType, uint8_t pressed, uint32_t mask, size_t size = 8)
{
    Bytes r(size, 0);
    r[0] = 0x09;
    r[1] = 0x42;
    r[2] = subType;
    r[3] = pressed;
    for (size_t i = 0; i < 4 && 4 + i < size; ++i)
        r[4 + i] = uint8_t(mask >> (8 * i));
    return r;
}

// A coordBytes of 0 stands for a tablet whose coordinate width was not read, which leaves the
// report length to decide the layout.
std::shared_ptr<SSDataPacket> decode(const Bytes& r, uint8_t coordBytes, bool current = true)
{
    return decodeReport(r.data(), r.size(), current, coordBytes);
}
}  // namespace

// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row, so
// the two must be renamed together.
class tst_ReportDecoding : public QObject {
    Q_OBJECT

private slots:
    void penLayouts_data();
    void penLayouts();
    void statusReduction_data();
    void statusReduction();
    void keys_data();
    void keys();
    void noPacket_data();
    void noPacket();
};

void tst_ReportDecoding::penLayouts_data()
{
    QTest::addColumn<Bytes>("report");
    QTest::addColumn<int>("coordBytes");
    QTest::addColumn<uint>("x");
    QTest::addColumn<uint>("y");
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("byte11");
    QTest::addColumn<int>("byte12");

    QTest::newRow("9 bytes, width not read: 2-byte coordinates, no bytes 11/12")
        << penReport(9, 2, 0xA1, 0x1234, 0x5678, 0x0ABC) << 0 << 0x1234u << 0x5678u << 0x0ABC << 0 << 0;
    // Index 11 exists here and holds the 0xEE filler, yet 0 is expected: a 12-byte report yields
    // neither extra byte.
    QTest::newRow("12 bytes, width not read: 3-byte coordinates")
        << penReport(12, 3, 0xA1, 0x12345, 0x23456, 0x1FFF) << 0 << 0x12345u << 0x23456u << 0x1FFF << 0 << 0;
    Bytes r13 = penReport(13, 2, 0xA1, 0x0102, 0x0304, 0x0506);
    r13[9] = 0x77;  // ignored with 2-byte coordinates
    r13[10] = 0x78;
    r13[11] = 0x11;
    r13[12] = 0x22;
    QTest::newRow("13 bytes, 2-byte coordinates: bytes 11/12 carried, 9/10 ignored")
        << r13 << 2 << 0x0102u << 0x0304u << 0x0506 << 0x11 << 0x22;
    // The largest x next to a y of 1 shows up any byte taken from the neighbouring field.
    Bytes r13w3 = penReport(13, 3, 0xA0, 0xFFFFFF, 0x000001, 0xFFFF);
    r13w3[11] = 0x33;
    r13w3[12] = 0x44;
    QTest::newRow("13 bytes, 3-byte coordinates") << r13w3 << 3 << 0xFFFFFFu << 1u << 0xFFFF << 0x33 << 0x44;
    // The helper writes only up to index 10 here, so the filler itself is the expected value of
    // bytes 11 and 12.
    QTest::newRow("13 bytes, width not read: 3-byte coordinates")
        << penReport(13, 3, 0xA0, 0x10000, 0x20000, 7) << 0 << 0x10000u << 0x20000u << 7 << 0xEE << 0xEE;
    QTest::newRow("9 bytes on a 2-byte tablet")
        << penReport(9, 2, 0xA0, 300, 400, 5) << 2 << 300u << 400u << 5 << 0 << 0;
    // Read with 3-byte coordinates, x would swallow the low byte of y and come out as 0x90012C
    // instead of 300 (0x012C).
    QTest::newRow("12 bytes on a 2-byte tablet: the tablet's width wins")
        << penReport(12, 2, 0xA0, 300, 400, 5) << 2 << 300u << 400u << 5 << 0 << 0;
}

void tst_ReportDecoding::penLayouts()
{
    QFETCH(Bytes, report);
    QFETCH(int, coordBytes);
    auto packet = decode(report, uint8_t(coordBytes));
    QVERIFY(packet);
    QCOMPARE(packet->type, 0);
    auto pen = std::dynamic_pointer_cast<SSPenDataPacket>(packet);
    QVERIFY(pen);
    // QTEST looks up the column by name and type, so each cast has to match the type given to
    // addColumn.
    QTEST(uint(pen->x), "x");
    QTEST(uint(pen->y), "y");
    QTEST(int(pen->pressure), "pressure");
    QTEST(int(pen->byte11), "byte11");
    QTEST(int(pen->byte12), "byte12");
}

void tst_ReportDecoding::statusReduction_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("bit2");
    QTest::addColumn<bool>("bit4");
    QTest::newRow("0xA0 in range, unchanged") << 0xA0 << 0xA0 << false << false;
    QTest::newRow("0xA1 tip down, unchanged") << 0xA1 << 0xA1 << false << false;
    QTest::newRow("0xA2 -> 0xA0 with bit 2") << 0xA2 << 0xA0 << true << false;
    QTest::newRow("0xA3 -> 0xA1 with bit 2") << 0xA3 << 0xA1 << true << false;
    QTest::newRow("0xA4 -> 0xA0 with bit 4") << 0xA4 << 0xA0 << false << true;
    QTest::newRow("0xA5 -> 0xA1 with bit 4") << 0xA5 << 0xA1 << false << true;
    // 0xA6 has both bits set, which shows that the reduction goes by exact status values and does
    // not mask each bit separately.
    QTest::newRow("0xA6 passed through, no flags") << 0xA6 << 0xA6 << false << false;
    QTest::newRow("0xC0 out of range, unchanged") << 0xC0 << 0xC0 << false << false;
}

void tst_ReportDecoding::statusReduction()
{
    QFETCH(int, reported);
    auto pen =
        std::dynamic_pointer_cast<SSPenDataPacket>(decode(penReport(9, 2, uint8_t(reported), 1, 2, 3), 2));
    QVERIFY(pen);
    QTEST(int(pen->status), "status");
    QTEST(pen->statusBit2, "bit2");
    QTEST(pen->statusBit4, "bit4");
}

void tst_ReportDecoding::keys_data()
{
    QTest::addColumn<Bytes>("report");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("keyKind");
    QTest::newRow("mask 0 gives key 0") << keyReport(1, 1, 0) << 0 << true << 0;
    QTest::newRow("mask 1 gives key 1") << keyReport(1, 1, 1) << 1 << true << 0;
    // Keys count from 1, so bit n gives key n + 1. Mask 6 has bits 1 and 2 set; bit 1 wins and
    // gives key 2.
    QTest::newRow("mask 6 gives the lowest bit, key 2") << keyReport(1, 0, 6) << 2 << false << 0;
    QTest::newRow("only bit 31 gives key 32") << keyReport(2, 1, 0x80000000u) << 32 << true << 1;
    // Mask 0x100 is bit 8, the lowest bit of the second mask byte, hence key 9.
    QTest::newRow("sub-type 2 is kind 1, any non-zero byte 3 is pressed")
        << keyReport(2, 0x80, 0x100) << 9 << true << 1;
    QTest::newRow("longer report, same fields") << keyReport(1, 1, 4, 13) << 3 << true << 0;
}

void tst_ReportDecoding::keys()
{
    QFETCH(Bytes, report);
    auto packet = decode(report, 3);
    QVERIFY(packet);
    QCOMPARE(packet->type, 1);
    auto key = std::dynamic_pointer_cast<SSKeyDataPacket>(packet);
    QVERIFY(key);
    QTEST(int(key->key), "key");
    QTEST(key->pressed, "pressed");
    QTEST(int(key->keyKind), "keyKind");
}

void tst_ReportDecoding::noPacket_data()
{
    QTest::addColumn<Bytes>("report");
    QTest::addColumn<int>("coordBytes");
    QTest::addColumn<bool>("tabletCurrent");
    // Starts from a layout that decodes, then spoils a single byte, so that byte alone accounts
    // for the missing packet.
    Bytes wrongId = penReport(13, 3, 0xA1, 1, 2, 3);
    wrongId[0] = 0x08;
    Bytes otherType = penReport(13, 3, 0xA1, 1, 2, 3);
    otherType[1] = 0x43;
    QTest::newRow("report ID other than 0x09") << wrongId << 3 << true;
    QTest::newRow("byte 1 is 0x43") << otherType << 3 << true;
    QTest::newRow("fewer than 4 bytes") << Bytes{0x09, 0x41, 0xA1} << 3 << true;
    // Built at 9 bytes and then shortened, since the helper would write its last pressure byte
    // past the end of an 8-byte vector.
    Bytes eight = penReport(9, 2, 0xA1, 1, 2, 3);
    eight.resize(8);
    QTest::newRow("pen report of 8 bytes") << eight << 0 << true;
    // Over 9 bytes with the width not read means 3-byte coordinates, which need 3 + 2 * 3 + 2 = 11
    // bytes.
    QTest::newRow("pen report of 10 bytes needs 3-byte room") << penReport(10, 2, 0xA1, 1, 2, 3) << 0 << true;
    QTest::newRow("9 bytes on a 3-byte tablet lack the pressure")
        << penReport(9, 2, 0xA1, 1, 2, 3) << 3 << true;
    QTest::newRow("key sub-type 3") << keyReport(3, 1, 1) << 3 << true;
    QTest::newRow("key sub-type 0") << keyReport(0, 1, 1) << 3 << true;
    QTest::newRow("key report of 7 bytes") << keyReport(1, 1, 1, 7) << 3 << true;
    QTest::newRow("pen report while no tablet is current") << penReport(13, 3, 0xA1, 1, 2, 3) << 3 << false;
    QTest::newRow("key report while no tablet is current") << keyReport(1, 1, 1) << 3 << false;
}

void tst_ReportDecoding::noPacket()
{
    QFETCH(Bytes, report);
    QFETCH(int, coordBytes);
    QFETCH(bool, tabletCurrent);
    // A refused report comes back as a null pointer, so the result is tested without being
    // dereferenced.
    QVERIFY(!decode(report, uint8_t(coordBytes), tabletCurrent));
}

QTEST_GUILESS_MAIN(tst_ReportDecoding)
#include "tst_ReportDecoding.moc"
