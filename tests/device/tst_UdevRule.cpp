// Which device nodes the shipped udev rule opens to the seat's user, on modelled sysfs device
// chains: the hidraw node of the pen interface (interface 2) and the USB device node of the
// vendor, nothing else. The rule is read from the file and matched as udev matches: keys
// without S on the device itself, SUBSYSTEMS/ATTRS together on one device of the chain.
#include <QtTest>

namespace {
struct Device {
    QString subsystem;
    QMap<QString, QString> env;    // uevent properties (DEVTYPE ...)
    QMap<QString, QString> attrs;  // sysfs attributes
};
using Chain = QVector<Device>;  // the device first, then its parents upwards

struct Key {
    QString name, op, value;
};
using Rule = QVector<Key>;

QVector<Rule> readRules(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QVector<Rule> rules;
    // KEY or KEY{name}, an operator, a quoted value, then a comma or the end of the line.
    const QRegularExpression keyPattern(
        QStringLiteral("\\s*([A-Z]+(?:\\{[^}]*\\})?)\\s*(==|!=|\\+=|=)\\s*\"([^\"]*)\"\\s*(,|$)"));
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        Rule rule;
        int at = 0;
        while (at < line.size()) {
            const auto m = keyPattern.match(line, at, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchoredMatchOption);
            if (!m.hasMatch())
                return {};  // a line this reading does not understand fails the test
            rule.append({m.captured(1), m.captured(2), m.captured(3)});
            at = m.capturedEnd();
        }
        rules.append(rule);
    }
    return rules;
}

bool globMatch(const QString& pattern, const QString& value)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
        .match(value)
        .hasMatch();
}

QString innerName(const QString& key)
{
    return key.mid(key.indexOf('{') + 1).chopped(1);
}

bool matchOnDevice(const Key& k, const Device& d, bool& known)
{
    known = true;
    if (k.name == "SUBSYSTEM" || k.name == "SUBSYSTEMS")
        return globMatch(k.value, d.subsystem);
    if (k.name.startsWith("ENV{"))
        return globMatch(k.value, d.env.value(innerName(k.name)));
    if (k.name.startsWith("ATTR{") || k.name.startsWith("ATTRS{")) {
        const QString name = innerName(k.name);
        return d.attrs.contains(name) && globMatch(k.value, d.attrs.value(name));
    }
    known = false;
    return false;
}

// The tags the rules give the first device of the chain.
QStringList tagsOf(const QVector<Rule>& rules, const Chain& chain)
{
    QStringList tags;
    for (const Rule& rule : rules) {
        bool matches = true;
        Rule parentKeys;
        for (const Key& k : rule) {
            if (k.op == "+=" || k.op == "=")
                continue;
            if (k.name == "SUBSYSTEMS" || k.name.startsWith("ATTRS{")) {
                parentKeys.append(k);
                continue;
            }
            bool known = false;
            const bool hit = matchOnDevice(k, chain.first(), known);
            if (!known || hit != (k.op == "=="))
                matches = false;
        }
        if (!parentKeys.isEmpty()) {
            bool someDevice = false;
            for (const Device& d : chain) {
                bool all = true;
                for (const Key& k : parentKeys) {
                    bool known = false;
                    all = all && matchOnDevice(k, d, known) == (k.op == "==");
                }
                someDevice = someDevice || all;
            }
            matches = matches && someDevice;
        }
        if (!matches)
            continue;
        for (const Key& k : rule) {
            if (k.name == "TAG" && k.op == "+=")
                tags << k.value;
        }
    }
    return tags;
}

Device usbDevice(const QString& vendor)
{
    return {"usb", {{"DEVTYPE", "usb_device"}}, {{"idVendor", vendor}, {"idProduct", "1005"}}};
}

Device usbInterface(const QString& vendor, const QString& number)
{
    return {"usb",
            {{"DEVTYPE", "usb_interface"}},
            {{"bInterfaceNumber", number},
             {"modalias",
              QString("usb:v%1p1005d0100dc00dsc00dp00ic03isc00ip00in%2").arg(vendor.toUpper(), number)}}};
}

Chain hidrawOn(const QString& vendor, const QString& number)
{
    const Device hidraw{"hidraw", {{"DEVNAME", "/dev/hidraw3"}}, {}};
    const Device hid{"hid", {{"HID_ID", "0003:0000" + vendor.toUpper() + ":00001005"}}, {}};
    return {hidraw, hid, usbInterface(vendor, number), usbDevice(vendor)};
}
}  // namespace

Q_DECLARE_METATYPE(Chain)

class tst_UdevRule : public QObject {
    Q_OBJECT

private slots:
    void seatAccess_data();
    void seatAccess();
};

void tst_UdevRule::seatAccess_data()
{
    QTest::addColumn<Chain>("chain");
    QTest::addColumn<bool>("tagged");
    QTest::newRow("hidraw node of the pen interface") << hidrawOn("4c9b", "02") << true;
    QTest::newRow("hidraw node of another interface of the display") << hidrawOn("4c9b", "00") << false;
    QTest::newRow("hidraw node of interface 2 of another vendor") << hidrawOn("046d", "02") << false;
    QTest::newRow("USB device node of the display") << Chain{usbDevice("4c9b")} << true;
    QTest::newRow("USB device node of another vendor") << Chain{usbDevice("046d")} << false;
    QTest::newRow("the USB interface itself")
        << Chain{usbInterface("4c9b", "02"), usbDevice("4c9b")} << false;
}

void tst_UdevRule::seatAccess()
{
    QFETCH(Chain, chain);
    QFETCH(bool, tagged);
    const QVector<Rule> rules = readRules(PENVORA_SOURCE_DIR "/dist/udev/70-penvora-tablet.rules");
    QCOMPARE(rules.size(), 2);
    QCOMPARE(tagsOf(rules, chain).contains("uaccess"), tagged);
}

QTEST_GUILESS_MAIN(tst_UdevRule)
#include "tst_UdevRule.moc"
