// The Linux HID layer's pure pieces: report descriptor lengths, string descriptor replies,
// and the device path form read back by the supported-device test and the watcher's filter.
#include "device/DeviceDiscovery.h"
#include "device/SSDeviceNotifier.h"
#include "device/platform/HidrawParsers_linux.h"
#include "device/platform/SimPlatform.h"

#include <QtTest>
#include <memory>
#include <mutex>

using Bytes = std::vector<uint8_t>;
// Lets a byte vector travel in the QVariant cells behind addColumn and QFETCH. It has to stand at
// global scope, ahead of the test functions that use Bytes as a column type.
Q_DECLARE_METATYPE(Bytes)

namespace {
using platform::hidraw::kNoInterface;

// Joins descriptor fragments in the order given. The order matters to the tests: report 9 is
// placed between other reports to show that its position does not decide which report is chosen.
Bytes cat(std::initializer_list<Bytes> parts)
{
    // An empty list gives an empty vector, and empty fragments add nothing.
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The tablet's vendor collection: report 9 with 12 data bytes in and out.
const Bytes kVendor = {
    0x06, 0x00, 0xFF,                                      // usage page vendor
    0x09, 0x01,                                            // usage
    0xA1, 0x01,                                            // collection (application)
    0x85, 0x09,                                            //   report ID 9
    0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  //   report size 8
    0x95, 0x0C,                                            //   report count 12
    0x81, 0x02,                                            //   input
    0x09, 0x01, 0x95, 0x0C, 0x91, 0x02,                    //   output
    0xC0,                                                  // end collection
};
// A pen collection with report 2: longer input (20 bytes), no output.
const Bytes kPen = {
    0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01,              // digitizer, pen, collection
    0x85, 0x02, 0x75, 0x08, 0x95, 0x13, 0x81, 0x02,  // report 2: 19 bytes in
    0xC0,
};
// A feature report 3 of 64 bytes, which does not count for input or output.
const Bytes kFeature = {0x06, 0x01, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03,
                        0x75, 0x08, 0x96, 0x40, 0x00, 0xB1, 0x02, 0xC0};

// Parses from a heap block of exactly the descriptor's size, so an over-read is caught by
// the address sanitizer.
platform::hidraw::ReportLengths lengthsOf(const Bytes& d)
{
    // An empty descriptor still gets a one-byte block, but that block is never handed to the
    // parser.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size() ? d.size() : 1]);
    std::copy(d.begin(), d.end(), exact.get());
    // The parser sees a null pointer together with size 0 for an empty descriptor, so this call
    // also covers the null case.
    return platform::hidraw::reportLengths(d.empty() ? nullptr : exact.get(), d.size());
}
}  // namespace

// Qt Test runs the private slots as test functions. A slot named with the suffix _data is not a
// test itself: it fills the table for the function of the same name, which then runs once per row.
// Renaming one of a pair without the other breaks that link.
class tst_LinuxHidParsers : public QObject {
    Q_OBJECT

private slots:
    void descriptorLengths_data();
    void descriptorLengths();
    void malformedDescriptors_data();
    void malformedDescriptors();
    void everyTruncationFailsCleanly();
    void stringReplies_data();
    void stringReplies();
    void languageId();
    void pathForm_data();
    void pathForm();
    void pathParsing_data();
    void pathParsing();
    void udevProperties();
    void identityFromSysfsPath_data();
    void identityFromSysfsPath();
    void watcherFilterTakesThePath();
};

void tst_LinuxHidParsers::descriptorLengths_data()
{
    // Column names are matched as strings at run time, so they must equal the variable names used
    // with QFETCH in descriptorLengths, and the types must match as well.
    QTest::addColumn<Bytes>("descriptor");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");

    // A length includes the report ID byte: 12 data bytes of 8 bits plus 1 make 13.
    QTest::newRow("vendor collection: report 9 of 13 bytes each way") << kVendor << 13 << 13;
    // The pen report would give 20 bytes, so a plain maximum over the reports fails here. Report 9
    // wins whenever it is present.
    QTest::newRow("report 9 chosen over a longer pen report and a feature report")
        << cat({kPen, kVendor, kFeature}) << 13 << 13;
    // The pen input is 1 + 19 = 20 bytes. The 64-byte feature report must not leak into either
    // result, so output stays 0.
    QTest::newRow("without report 9 the longest report of each kind counts")
        << cat({kPen, kFeature}) << 20 << 0;
    // A long item is 0xFE, a data size, a tag and then the data. The first one carries 3 bytes and
    // the last one none; a parser that read their contents as short items would lose its place in
    // the descriptor.
    QTest::newRow("long items are skipped")
        << cat({Bytes{0xFE, 0x03, 0x10, 0xAA, 0xBB, 0xCC}, kVendor, Bytes{0xFE, 0x00, 0x11}}) << 13 << 13;
    // The fields add up to 3 x 1 + 1 x 5 + 2 x 8 = 24 bits, which is 3 bytes. The extra byte is
    // still counted although no ID is declared, giving 4.
    QTest::newRow("no report IDs: one byte for the zero ID")
        << Bytes{0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75,
                 0x05, 0x95, 0x01, 0x81, 0x03, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0}
        << 4 << 0;
    // 9 bits need 2 bytes, and the ID byte makes 3. Rounding down would give 2.
    QTest::newRow("bits are rounded up to whole bytes")
        << Bytes{0xA1, 0x01, 0x85, 0x09, 0x75, 0x01, 0x95, 0x09, 0x81, 0x02, 0xC0} << 3 << 0;
    // The push saves size 8, and the first input is then 1 x 16 bits. After the pop the size is 8
    // again, so the second input is 2 x 8 bits. Together that is 32 bits, or 4 bytes plus the ID.
    // Without the restore the second input would count 32 bits and the result would be 7.
    QTest::newRow("push and pop restore the report size")
        << Bytes{0xA1, 0x01, 0x85, 0x09, 0x75, 0x08, 0xA4, 0x75, 0x10, 0x95,
                 0x01, 0x81, 0x02, 0xB4, 0x95, 0x02, 0x81, 0x02, 0xC0}
        << 5 << 0;
    // The low two bits of the prefix select the data width, and the value 3 means four bytes, not
    // three. Here ID 9, size 8 and count 12 are all written that way.
    QTest::newRow("four-byte item data") << Bytes{0xA1, 0x01, 0x87, 0x09, 0x00, 0x00, 0x00, 0x77, 0x08, 0x00,
                                                  0x00, 0x00, 0x97, 0x0C, 0x00, 0x00, 0x00, 0x81, 0x02, 0xC0}
                                         << 13 << 0;
    // The ID is set before the first collection opens and is not repeated. Both inputs belong to
    // report 9, so their lengths add up: 4 + 8 data bytes plus the ID byte.
    QTest::newRow("the report ID applies across collections")
        << Bytes{0x85, 0x09, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81,
                 0x02, 0xC0, 0xA1, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0}
        << 13 << 0;
}

void tst_LinuxHidParsers::descriptorLengths()
{
    QFETCH(Bytes, descriptor);
    QFETCH(int, input);
    QFETCH(int, output);
    const auto lengths = lengthsOf(descriptor);
    // The parser's own error text becomes the failure message, so a failing row shows which item
    // was rejected.
    QVERIFY2(lengths.ok, lengths.error.c_str());
    QCOMPARE(int(lengths.input), input);
    QCOMPARE(int(lengths.output), output);
}

// The offset in each message is where the offending item starts, not where the data ran out. An
// unclosed collection has no such item and is reported at the descriptor's end.
void tst_LinuxHidParsers::malformedDescriptors_data()
{
    QTest::addColumn<Bytes>("descriptor");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << Bytes{} << "empty report descriptor at byte 0";
    // The vendor collection takes up bytes 0 to 28, so the cut item starts at 29. The complete
    // collection in front of it does not rescue the result.
    QTest::newRow("two-byte item cut after one byte")
        << cat({kVendor, Bytes{0x26, 0xFF}}) << "item data runs past the end at byte 29";
    QTest::newRow("four-byte item cut short")
        << Bytes{0x97, 0x01, 0x02} << "item data runs past the end at byte 0";
    QTest::newRow("long item without its header")
        << Bytes{0xFE, 0x05} << "long item header runs past the end at byte 0";
    // The header promises 5 data bytes and 2 follow.
    QTest::newRow("long item with too little data")
        << Bytes{0xFE, 0x05, 0x10, 0xAA, 0xBB} << "long item data runs past the end at byte 0";
    QTest::newRow("end of collection first")
        << Bytes{0xC0, 0xA1, 0x01} << "end of collection without a collection at byte 0";
    // Dropping the final 0xC0 leaves 28 bytes, and 28 is the offset reported.
    QTest::newRow("collection never closed")
        << Bytes(kVendor.begin(), kVendor.end() - 1) << "collection not closed at byte 28";
    QTest::newRow("pop without push") << Bytes{0xB4} << "pop without push at byte 0";
    QTest::newRow("report ID 0") << Bytes{0x85, 0x00} << "report ID out of range at byte 0";
    // Size and count are both 0xFFFFFFFF. Multiplied in 32 bits they wrap to 1, which would pass
    // as a tiny report. The input item that combines them starts at byte 14, after items of 2, 2,
    // 5 and 5 bytes.
    QTest::newRow("a report too long to exist, not a wrapped length")
        << Bytes{0xA1, 0x01, 0x85, 0x09, 0x77, 0xFF, 0xFF, 0xFF, 0xFF,
                 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0}
        << "report too long at byte 14";
}

void tst_LinuxHidParsers::malformedDescriptors()
{
    QFETCH(Bytes, descriptor);
    QFETCH(QString, error);
    const auto lengths = lengthsOf(descriptor);
    QVERIFY(!lengths.ok);
    QCOMPARE(QString::fromStdString(lengths.error), error);
    // A failed parse leaves both lengths at zero, so no half-computed length is handed to the
    // caller.
    QCOMPARE(int(lengths.input), 0);
    QCOMPARE(int(lengths.output), 0);
}

void tst_LinuxHidParsers::everyTruncationFailsCleanly()
{
    // Cutting a real descriptor anywhere must never read past the cut; most cuts fail.
    const Bytes full = cat({kPen, kVendor, Bytes{0xFE, 0x02, 0x10, 0x01, 0x02}, kFeature});
    // The cuts run from the empty descriptor up to one byte short of the whole.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        const auto lengths = lengthsOf(Bytes(full.begin(), full.begin() + cut));
        // Some cuts fall on a boundary where the rest is a complete descriptor, for example after
        // the 15 bytes of the pen collection. The longest input in the data is the pen's 20 bytes,
        // so a larger value could only come from misread items.
        if (lengths.ok)
            QVERIFY(lengths.input <= 20);
        else
            QVERIFY(!lengths.error.empty());
    }
}

// The payload is whatever follows the 2-byte header, limited by three things: the stated length,
// the bytes received and the caller's buffer. On success the rest of the buffer is zeroed; on
// failure the buffer is left as it was.
void tst_LinuxHidParsers::stringReplies_data()
{
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Bytes>("buffer");

    // The stated length 0x0A counts the header too: 2 bytes plus four UTF-16 characters of 2
    // bytes.
    const Bytes text = {0x0A, 0x03, 'K', 0, 'T', 0, '0', 0, '6', 0};
    QTest::newRow("text: the bytes after the header, rest of the buffer zeroed")
        << text << 12 << true << Bytes{'K', 0, 'T', 0, '0', 0, '6', 0, 0, 0, 0, 0};
    QTest::newRow("text longer than the buffer is cut to it") << text << 4 << true << Bytes{'K', 0, 'T', 0};
    // 7 stated bytes less the header leave 5. Rounding to whole UTF-16 characters would lose the
    // last one.
    QTest::newRow("odd length: raw blocks keep their last byte")
        << Bytes{0x07, 0x03, 0x01, 0x02, 0x03, 0x04, 0x05} << 6 << true << Bytes{1, 2, 3, 4, 5, 0};
    QTest::newRow("empty descriptor: a zeroed buffer") << Bytes{0x02, 0x03} << 4 << true << Bytes{0, 0, 0, 0};
    // 0x14 states 20 bytes but 5 arrived, so 3 payload bytes are handed up.
    QTest::newRow("reply shorter than its stated length hands up what came")
        << Bytes{0x14, 0x03, 0x41, 0x00, 0x42} << 4 << true << Bytes{0x41, 0x00, 0x42, 0};
    // The stated 4 bytes leave 2 of payload; the two extra bytes received must show up as zeros in
    // the buffer.
    QTest::newRow("bytes after the stated length are not taken")
        << Bytes{0x04, 0x03, 0x41, 0x00, 0x42, 0x00} << 4 << true << Bytes{0x41, 0x00, 0, 0};
    // The same fill value as in stringReplies, so an expected buffer of 0xEE means that nothing
    // was written.
    const Bytes untouched(4, 0xEE);
    QTest::newRow("no reply") << Bytes{} << 4 << false << untouched;
    QTest::newRow("one byte") << Bytes{0x0A} << 4 << false << untouched;
    QTest::newRow("not a string descriptor") << Bytes{0x04, 0x02, 0x41, 0x00} << 4 << false << untouched;
    QTest::newRow("stated length below the header") << Bytes{0x01, 0x03, 0x41} << 4 << false << untouched;
}

void tst_LinuxHidParsers::stringReplies()
{
    QFETCH(Bytes, reply);
    QFETCH(int, bufferSize);
    QFETCH(bool, ok);
    QFETCH(Bytes, buffer);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[reply.size() + 1]);
    std::copy(reply.begin(), reply.end(), exact.get());
    // Filling with a value other than zero tells a zeroed buffer apart from an untouched one.
    Bytes out(size_t(bufferSize), 0xEE);
    QCOMPARE(platform::hidraw::stringDescriptorPayload(exact.get(), reply.size(), out.data(), out.size()),
             ok);
    QCOMPARE(out, buffer);
}

void tst_LinuxHidParsers::languageId()
{
    using platform::hidraw::firstLanguageId;
    // The IDs are stored low byte first, so 0x04, 0x08 reads as 0x0804. The second entry is
    // 0x0409, the same as the fallback, so taking the wrong entry or giving up both show as a
    // wrong result.
    const uint8_t chinese[] = {0x06, 0x03, 0x04, 0x08, 0x09, 0x04};
    QCOMPARE(firstLanguageId(chinese, sizeof(chinese)), uint16_t(0x0804));
    // A header without any ID falls back to 0x0409, US English.
    const uint8_t none[] = {0x02, 0x03};
    QCOMPARE(firstLanguageId(none, sizeof(none)), uint16_t(0x0409));
    QCOMPARE(firstLanguageId(chinese, 3), uint16_t(0x0409));  // the ID itself cut off
    QCOMPARE(firstLanguageId(nullptr, 0), uint16_t(0x0409));
}

// A path counts as supported when vendor, product and interface all fit. The rows change product
// or interface while the vendor stays the same.
void tst_LinuxHidParsers::pathForm_data()
{
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("interfaceNumber");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("supported");

    QTest::newRow("pen interface of a listed pen display")
        << 0x1005 << 2 << "/dev/hidraw3?VID_4C9B&PID_1005&MI_02" << true;
    QTest::newRow("pen interface of a listed tablet")
        << 0x0003 << 2 << "/dev/hidraw3?VID_4C9B&PID_0003&MI_02" << true;
    QTest::newRow("hex digits in upper case")
        << 0xABCD << 2 << "/dev/hidraw3?VID_4C9B&PID_ABCD&MI_02" << false;
    // This product fails the table here, yet watcherFilterTakesThePath expects the watcher to
    // report its removal: the two filters differ in exactly this point.
    QTest::newRow("a product not in the table")
        << 0x1003 << 2 << "/dev/hidraw3?VID_4C9B&PID_1003&MI_02" << false;
    QTest::newRow("another interface of the tablet")
        << 0x1005 << 0 << "/dev/hidraw3?VID_4C9B&PID_1005&MI_00" << false;
    // Interface 18 is written as 12. A decimal reading on the way back would return 12 instead of
    // 18.
    QTest::newRow("interface numbers in hexadecimal")
        << 0x1005 << 18 << "/dev/hidraw3?VID_4C9B&PID_1005&MI_12" << false;
    // Without an interface the MI field is left out altogether, and parsing must give kNoInterface
    // back.
    QTest::newRow("not on a USB interface")
        << 0x1005 << int(kNoInterface) << "/dev/hidraw3?VID_4C9B&PID_1005" << false;
}

void tst_LinuxHidParsers::pathForm()
{
    QFETCH(int, productId);
    QFETCH(int, interfaceNumber);
    QFETCH(QString, path);
    QFETCH(bool, supported);
    const std::string built =
        platform::hidraw::devicePathFor("/dev/hidraw3", 0x4C9B, uint16_t(productId), interfaceNumber);
    QCOMPARE(QString::fromStdString(built), path);
    QCOMPARE(isSupportedDevicePath(built), supported);

    // Parsing the built path must return the values it was built from, so builder and parser have
    // to be changed together.
    platform::hidraw::PathParts parts;
    QVERIFY(platform::hidraw::parseDevicePath(built, parts));
    QCOMPARE(QString::fromStdString(parts.node), QString("/dev/hidraw3"));
    QVERIFY(parts.hasIdentity);
    QCOMPARE(int(parts.vendorId), 0x4C9B);
    QCOMPARE(int(parts.productId), productId);
    QCOMPARE(parts.interfaceNumber, interfaceNumber);
}

void tst_LinuxHidParsers::pathParsing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("hasIdentity");

    QTest::newRow("a bare node opens without identity") << "/dev/hidraw0" << true << "/dev/hidraw0" << false;
    // The builder writes upper case, but the parser accepts both.
    QTest::newRow("lower-case hex digits are read")
        << "/dev/hidraw1?VID_4c9b&PID_100a&MI_02" << true << "/dev/hidraw1" << true;
    QTest::newRow("empty") << "" << false << "" << false;
    QTest::newRow("relative node") << "hidraw0?VID_4C9B&PID_1005&MI_02" << false << "" << false;
    QTest::newRow("identity without a node") << "?VID_4C9B&PID_1005&MI_02" << false << "" << false;
    QTest::newRow("short vendor field") << "/dev/hidraw0?VID_4C9&PID_1005&MI_02" << false << "" << false;
    QTest::newRow("not hexadecimal") << "/dev/hidraw0?VID_4C9G&PID_1005&MI_02" << false << "" << false;
    QTest::newRow("fields out of order") << "/dev/hidraw0?PID_1005&VID_4C9B&MI_02" << false << "" << false;
    QTest::newRow("extra field") << "/dev/hidraw0?VID_4C9B&PID_1005&MI_02&X" << false << "" << false;
    // A question mark commits the path to a full identity, whereas a node without one is accepted
    // as it stands.
    QTest::newRow("empty identity") << "/dev/hidraw0?" << false << "" << false;
}

void tst_LinuxHidParsers::pathParsing()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QString, node);
    QFETCH(bool, hasIdentity);
    platform::hidraw::PathParts parts;
    QCOMPARE(platform::hidraw::parseDevicePath(path.toStdString(), parts), ok);
    // For refused paths the test makes no statement about what is left in parts.
    if (ok) {
        QCOMPARE(QString::fromStdString(parts.node), node);
        QCOMPARE(parts.hasIdentity, hasIdentity);
    }
}

void tst_LinuxHidParsers::udevProperties()
{
    using namespace platform::hidraw;
    uint16_t vendor = 0, product = 0;
    // The fields are bus, vendor and product in hexadecimal. Vendor and product are eight digits
    // wide but must fit in 16 bits.
    QVERIFY(parseHidId("0003:00004C9B:00001005", vendor, product));
    // The attribute text may end in a newline, which must not spoil the number.
    QCOMPARE(devicePathFor("/dev/hidraw5", vendor, product, parseInterfaceNumber("02\n")),
             std::string("/dev/hidraw5?VID_4C9B&PID_1005&MI_02"));
    // A different bus number is accepted too; the bus field does not limit which devices are
    // parsed.
    QVERIFY(parseHidId("0005:0000046D:0000B35F", vendor, product));
    QCOMPARE(int(product), 0xB35F);
    QVERIFY(!parseHidId("0003:4C9B", vendor, product));
    QVERIFY(!parseHidId("0003:00014C9B:00001005", vendor, product));  // wider than 16 bits
    QVERIFY(!parseHidId("0003:zz:00001005", vendor, product));
    QVERIFY(!parseHidId("", vendor, product));
    // Interface numbers are read as hexadecimal, so 0a is 10. Empty, overlong or non-hexadecimal
    // text gives kNoInterface, not 0, which is a real interface number.
    QCOMPARE(parseInterfaceNumber("0a"), 10);
    QCOMPARE(parseInterfaceNumber(""), int(kNoInterface));
    QCOMPARE(parseInterfaceNumber("123"), int(kNoInterface));
    QCOMPARE(parseInterfaceNumber("x2"), int(kNoInterface));
}

void tst_LinuxHidParsers::identityFromSysfsPath_data()
{
    QTest::addColumn<QString>("devpath");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("path");

    // In 1-2:1.2 the part after the colon is configuration 1, interface 2. Vendor and product come
    // from the HID directory name 0003:4C9B:1005.0007, whose suffix after the dot is not part of
    // the identity.
    QTest::newRow("USB interface 2 of a pen display")
        << "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:4C9B:1005.0007/hidraw/hidraw3" << true
        << "/dev/hidraw3?VID_4C9B&PID_1005&MI_02";
    // Sysfs writes this interface number in decimal, so 1.10 is interface 10 and appears as MI_0A.
    // The hub port 1.4 must not be mistaken for it.
    QTest::newRow("behind a hub, interface number in decimal becomes hex")
        << "/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.10/0003:4C9B:0003.000A/hidraw/hidraw3"
        << true << "/dev/hidraw3?VID_4C9B&PID_0003&MI_0A";
    // The path does contain a USB interface, 1-10:1.0, but it belongs to the Bluetooth adapter and
    // not to the HID device below it. Taking it would wrongly add MI_00.
    QTest::newRow("Bluetooth: no USB interface")
        << "/devices/pci0000:00/0000:00:14.0/usb1/1-10/1-10:1.0/bluetooth/hci0/hci0:256/0005:046D:B35F.0008/"
           "hidraw/hidraw3"
        << true << "/dev/hidraw3?VID_046D&PID_B35F";
    QTest::newRow("virtual device") << "/devices/virtual/misc/uhid/0003:4C9B:1005.0001/hidraw/hidraw3" << true
                                    << "/dev/hidraw3?VID_4C9B&PID_1005";
    QTest::newRow("no HID device in the path") << "/devices/virtual/misc/hidraw3" << false << "";
    QTest::newRow("a malformed HID name")
        << "/devices/x/1-2:1.2/0003:4C9B:10G5.0007/hidraw/hidraw3" << false << "";
}

void tst_LinuxHidParsers::identityFromSysfsPath()
{
    QFETCH(QString, devpath);
    QFETCH(bool, ok);
    QFETCH(QString, path);
    uint16_t vendor = 0, product = 0;
    int number = kNoInterface;
    // The path supplies identity alone; the device node is added by the caller when the full path
    // is built.
    QCOMPARE(platform::hidraw::identityFromSysPath(devpath.toStdString(), vendor, product, number), ok);
    if (ok)
        QCOMPARE(
            QString::fromStdString(platform::hidraw::devicePathFor("/dev/hidraw3", vendor, product, number)),
            path);
}

void tst_LinuxHidParsers::watcherFilterTakesThePath()
{
    // The watcher's own filter (vendor and interface 2, any product) applied to removal
    // notices in the path form; removals are not probed, so the callback shows the filter.
    sim::reset();
    // Guards the list shared between the notifier's callback and this test function.
    std::mutex mutex;
    QStringList heard;
    SSDeviceNotifier notifier;
    notifier.start([&](SSDeviceContext context, bool, void*) {
        std::lock_guard<std::mutex> lock(mutex);
        heard << context.devicePath;
    });
    // The notices are sent only after this wait succeeds, so that none is sent before the watcher
    // is there to hear it.
    QVERIFY(sim::waitForWatcher());
    using platform::hidraw::devicePathFor;
    const std::string unlisted = devicePathFor("/dev/hidraw4", 0x4C9B, 0x1003, 2);
    sim::notify(unlisted, false);
    // The next three notices each break the filter in one way: wrong interface, wrong vendor, no
    // interface at all.
    sim::notify(devicePathFor("/dev/hidraw5", 0x4C9B, 0x1005, 0), false);
    sim::notify(devicePathFor("/dev/hidraw6", 0x046D, 0xC52B, 2), false);
    sim::notify(devicePathFor("/dev/hidraw7", 0x4C9B, 0x1005, kNoInterface), false);
    // Waiting for idle before stopping lets the queued notices be handled. Otherwise the list
    // could look right merely because the unwanted ones had not been processed yet.
    QVERIFY(sim::waitForWatcherIdle());
    notifier.stop();
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(heard, QStringList{QString::fromStdString(unlisted)});
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_LinuxHidParsers)
#include "tst_LinuxHidParsers.moc"
