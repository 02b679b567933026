// Monitor identity from EDID, and the identifier it gives fed through the tablet-screen
// lookup, with the device names the Linux display layer uses.
#include "device/TabletScreen.h"
#include "device/platform/Edid_linux.h"
#include "device/platform/SimPlatform.h"

#include <QtTest>
#include <memory>

using Bytes = std::vector<uint8_t>;
// Needed before Bytes can be a data column or be fetched by QFETCH; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Bytes)

namespace {
// A base block with the manufacturer letters and product code, checksum fixed.
Bytes edidBlock(const char* letters, uint16_t product, size_t size = 128)
{
    // `size` must be at least 128, as the checksum is written at index 127. Bytes past the base
    // block stay zero.
    Bytes e(size, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, e.begin());
    // Three five-bit letters with A as 1. "QZM" is 17, 26, 13, which packs to 0x474D and leaves
    // the top bit clear.
    const unsigned packed = (unsigned(letters[0] - 'A' + 1) << 10) | (unsigned(letters[1] - 'A' + 1) << 5) |
                            unsigned(letters[2] - 'A' + 1);
    // The manufacturer code is stored high byte first, the product code low byte first: QZM with
    // 0x1005 gives 47 4D 05 10.
    e[8] = uint8_t(packed >> 8);
    e[9] = uint8_t(packed);
    e[10] = uint8_t(product);
    e[11] = uint8_t(product >> 8);
    e[18] = 1;  // version 1.4
    e[19] = 4;
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = uint8_t(sum + e[i]);
    // Makes the 128 bytes add up to 0 modulo 256. With a sum of 0 the cast turns 0x100 into 0,
    // which is right too.
    e[127] = uint8_t(0x100 - sum);
    return e;
}

// Works on its own copy and renews the checksum after a deliberate change, so that a refusal comes
// from the changed field and not from the checksum test. The block must have at least 128 bytes.
Bytes withChecksum(Bytes e)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = uint8_t(sum + e[i]);
    e[127] = uint8_t(0x100 - sum);
    return e;
}

platform::edid::Identity parseExact(const Bytes& e)
{
    // The extra byte gives even an empty block an allocated element to point at, while the parser
    // is still told the true length, 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[e.size() + 1]);
    std::copy(e.begin(), e.end(), exact.get());
    return platform::edid::parse(exact.get(), e.size());
}

// An output as the Linux display layer presents it.
platform::DisplayAdapter output(const std::string& name, const Bytes& edid, bool active = true)
{
    platform::DisplayAdapter a;
    a.deviceName = name;
    a.hasCurrentSettings = active;
    a.hasMonitor = true;
    a.monitorDeviceName = name + "\\Monitor0";
    // A block that the parser refuses does not stop here: it yields the Default_Monitor
    // identifier, which the last lookup case relies on.
    a.monitorDeviceId = platform::edid::monitorDeviceId(parseExact(edid), name);
    return a;
}
}  // namespace

class tst_LinuxEdid : public QObject {
    Q_OBJECT

private slots:
    void identity_data();
    void identity();
    void refused_data();
    void refused();
    void lookupFindsTheTabletOutput();
};

void tst_LinuxEdid::identity_data()
{
    QTest::addColumn<Bytes>("edid");
    QTest::addColumn<QString>("id");

    QTest::newRow("panel maker, product code as four hex digits")
        << edidBlock("QZM", 0x1005) << "MONITOR\\QZM1005\\HDMI-1";
    // Stored as 21 4C; reading the bytes in the wrong order would give DXN214C.
    QTest::newRow("product code is little-endian") << edidBlock("DXN", 0x4C21) << "MONITOR\\DXN4C21\\HDMI-1";
    QTest::newRow("small product codes keep their zeros")
        << edidBlock("AAA", 0x000F) << "MONITOR\\AAA000F\\HDMI-1";
    QTest::newRow("letters at both ends of the alphabet")
        << edidBlock("ZAY", 0xFFFF) << "MONITOR\\ZAYFFFF\\HDMI-1";
    // The second 128 bytes are zeros and lie outside the checksum, which ends at byte 127.
    QTest::newRow("with an extension block only the base block counts")
        << edidBlock("LMP", 0x2901, 256) << "MONITOR\\LMP2901\\HDMI-1";
}

void tst_LinuxEdid::identity()
{
    QFETCH(Bytes, edid);
    QFETCH(QString, id);
    const auto identity = parseExact(edid);
    // On failure the parser's own error text is printed, which tells which check refused the
    // block.
    QVERIFY2(identity.ok, identity.error.c_str());
    QCOMPARE(QString::fromStdString(platform::edid::monitorDeviceId(identity, "HDMI-1")), id);
}

void tst_LinuxEdid::refused_data()
{
    QTest::addColumn<Bytes>("edid");
    QTest::addColumn<QString>("error");

    // Each case below spoils one thing in a copy of this valid block, so that the expected message
    // has a single cause.
    const Bytes good = edidBlock("QZM", 0x1005);
    QTest::newRow("nothing") << Bytes{} << "EDID shorter than its 128-byte base block";
    QTest::newRow("one byte short") << Bytes(good.begin(), good.end() - 1)
                                    << "EDID shorter than its 128-byte base block";
    Bytes header = good;
    header[7] = 0xFF;
    QTest::newRow("broken header") << withChecksum(header) << "no EDID header";
    Bytes flipped = good;
    // The checksum is deliberately left stale here, unlike in the other changed blocks.
    flipped[40] ^= 0x01;
    QTest::newRow("one bit changed") << flipped << "EDID checksum mismatch";
    Bytes reserved = good;
    // Bit 15 lies above the three five-bit letters: 0x47 becomes 0xC7 while the letters stay QZM.
    reserved[8] |= 0x80;
    QTest::newRow("reserved bit") << withChecksum(reserved) << "reserved bit set in the manufacturer code";
    Bytes zeroLetter = good;
    // The mask clears only the low five bits, 0x4D to 0x40; the upper three belong to the middle
    // letter.
    zeroLetter[9] &= 0xE0;  // last letter 0
    QTest::newRow("letter code 0") << withChecksum(zeroLetter) << "manufacturer code is not three letters";
    Bytes highLetter = good;
    // 0x4D becomes 0x5F, so the last letter is 31, past Z at 26.
    highLetter[9] |= 0x1F;  // last letter 31
    QTest::newRow("letter code above Z")
        << withChecksum(highLetter) << "manufacturer code is not three letters";
}

void tst_LinuxEdid::refused()
{
    QFETCH(Bytes, edid);
    QFETCH(QString, error);
    const auto identity = parseExact(edid);
    QVERIFY(!identity.ok);
    // The message is compared word for word, so rewording an error in the parser means changing
    // the rows too.
    QCOMPARE(QString::fromStdString(identity.error), error);
    // A monitor with an unusable EDID is an unknown monitor, never a pen display.
    QCOMPARE(QString::fromStdString(platform::edid::monitorDeviceId(identity, "DP-2")),
             QString("MONITOR\\Default_Monitor\\DP-2"));
}

void tst_LinuxEdid::lookupFindsTheTabletOutput()
{
    // DP-1 (office monitor) and DP-1-1 (the pen display behind a dock): DP-1's handle must not
    // claim DP-1-1's monitor by a name prefix.
    sim::reset();
    // The trailing backslash keeps the names apart: "DP-1\" does not begin "DP-1-1\Monitor0",
    // whereas a bare "DP-1" would.
    sim::setMonitors({{"DP-1\\", 0, 0, 1920, 1080}, {"DP-1-1\\", 1920, 0, 1280, 800}});
    sim::setAdapters({output("DP-1", edidBlock("DEL", 0x40B6)), output("DP-1-1", edidBlock("QZM", 0x1005))});
    QRect rect;
    QVERIFY(findTabletScreen(0x4C9B, 0x1005, &rect));
    // The rectangle is that of the second monitor; a prefix mix-up would give the one starting at
    // 0.
    QCOMPARE(rect, QRect(1920, 0, 1280, 800));

    sim::setAdapters({output("DP-1", edidBlock("DEL", 0x40B6)), output("DP-1-1", edidBlock("DXN", 0x4C21))});
    // Product 0x1005 is still asked for though the EDID says 0x4C21, so the match does not depend
    // on the two numbers being equal.
    QVERIFY(findTabletScreen(0x4C9B, 0x1005, &rect));  // a five-character code from the table

    Bytes broken = edidBlock("QZM", 0x1005);
    // The checksum is not renewed, so the parser refuses the block and the QZM code never reaches
    // the lookup.
    broken[100] ^= 0x10;
    sim::setAdapters({output("DP-1", edidBlock("DEL", 0x40B6)), output("DP-1-1", broken)});
    // Marker values: a failed lookup has to leave the caller's rectangle untouched.
    rect = QRect(1, 2, 3, 4);
    QVERIFY(!findTabletScreen(0x4C9B, 0x1005, &rect));
    QCOMPARE(rect, QRect(1, 2, 3, 4));
}

QTEST_GUILESS_MAIN(tst_LinuxEdid)
#include "tst_LinuxEdid.moc"
