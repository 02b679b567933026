// The evidence document: a small, versioned JSON layout that any tool can read once it is
// decrypted. Samples are packed as [x, y, pressure, t] to keep long signatures compact.
#include "common/PenEvidence.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Turns pen evidence into compact JSON and back, and ties it to one document and field by a hash.
// evidenceBinding hashes the document as opened, and penEvidenceDocument stores that binding
// beside the samples. Once readPenEvidenceDocument has returned it, evidenceBelongsTo hashes
// equally many leading bytes of a signed copy and compares. Writer and reader share no key list,
// so a layout change must be made in both.
constexpr const char* kFormat = "penvora-pen-evidence";
constexpr int kVersion = 2;  // 2 adds "document" and "field"
}  // namespace

EvidenceBinding evidenceBinding(const QByteArray& openedDocument, const QString& fieldName)
{
    EvidenceBinding binding;
    binding.documentSha256Hex = QCryptographicHash::hash(openedDocument, QCryptographicHash::Sha256).toHex();
    binding.documentLength = openedDocument.size();
    binding.fieldName = fieldName;
    return binding;
}

bool evidenceBelongsTo(const EvidenceBinding& binding, const QByteArray& signedCopy, const QString& fieldName)
{
    // An empty hash means evidence without a binding. The length checks must come before the
    // prefix is taken, since they keep it inside the copy's buffer.
    if (binding.documentSha256Hex.isEmpty() || binding.fieldName != fieldName || binding.documentLength < 0 ||
        binding.documentLength > signedCopy.size())
        return false;
    // Borrows the bytes instead of copying them, so signedCopy has to outlive prefix.
    const QByteArray prefix = QByteArray::fromRawData(signedCopy.constData(), int(binding.documentLength));
    return QCryptographicHash::hash(prefix, QCryptographicHash::Sha256).toHex() == binding.documentSha256Hex;
}

QByteArray penEvidenceDocument(const PenEvidence& evidence, int page, const QRect& area,
                               const QByteArray& stampSha256Hex, const EvidenceBinding& binding)
{
    // Numbers go in as double, which holds every 32-bit unsigned value exactly.
    QJsonObject device{{"model", evidence.model},
                       {"serial", evidence.serial},
                       {"maxX", double(evidence.maxX)},
                       {"maxY", double(evidence.maxY)},
                       {"maxPressure", double(evidence.maxPressure)}};
    QJsonArray transform;
    // Written in array order a, b, c, d, e, f, which the reader restores by index.
    for (double v : evidence.deviceToImage)
        transform.append(v);
    QJsonArray strokes;
    for (const QVector<PenSample>& stroke : evidence.strokes) {
        QJsonArray samples;
        for (const PenSample& s : stroke)
            samples.append(QJsonArray{double(s.x), double(s.y), double(s.pressure), double(s.timeMs)});
        strokes.append(samples);
    }
    QJsonObject root{
        {"format", kFormat},
        {"version", kVersion},
        {"page", page},
        {"area", QJsonArray{area.x(), area.y(), area.width(), area.height()}},
        {"stampSha256", QString::fromLatin1(stampSha256Hex)},
        {"document", QJsonObject{{"sha256", QString::fromLatin1(binding.documentSha256Hex)},
                                 {"length", double(binding.documentLength)}}},
        {"field", binding.fieldName},
        {"device", device},
        {"image", QJsonObject{{"width", evidence.imageSize.width()},
                              {"height", evidence.imageSize.height()},
                              {"deviceToImage", transform}}},
        {"sampleLayout", QJsonArray{"x", "y", "pressure", "t"}},
        {"strokes", strokes},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool readPenEvidenceDocument(const QByteArray& json, PenEvidence& evidence, int* page, QRect* area,
                             QByteArray* stampSha256Hex, EvidenceBinding* binding)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonObject root = doc.object();
    const int version = root.value("version").toInt();
    // Text that is not a JSON object yields an empty root, hence version 0 and no format, and is
    // refused here too.
    if (root.value("format").toString() != QLatin1String(kFormat) || version < 1 || version > kVersion)
        return false;
    // Filled locally and handed over at the end: every failing return comes before the first
    // output is written, so the caller's values stay untouched on false.
    PenEvidence e;
    const QJsonObject device = root.value("device").toObject();
    e.model = device.value("model").toString();
    e.serial = device.value("serial").toString();
    e.maxX = uint32_t(device.value("maxX").toDouble());
    e.maxY = uint32_t(device.value("maxY").toDouble());
    e.maxPressure = uint16_t(device.value("maxPressure").toInt());
    const QJsonObject image = root.value("image").toObject();
    e.imageSize = QSize(image.value("width").toInt(), image.value("height").toInt());
    const QJsonArray transform = image.value("deviceToImage").toArray();
    if (transform.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        e.deviceToImage[i] = transform.at(i).toDouble();
    for (const QJsonValue& strokeValue : root.value("strokes").toArray()) {
        QVector<PenSample> stroke;
        for (const QJsonValue& sampleValue : strokeValue.toArray()) {
            const QJsonArray s = sampleValue.toArray();
            // One sample of the wrong length rejects the whole document, not just its stroke.
            if (s.size() != 4)
                return false;
            stroke.append(PenSample{uint32_t(s.at(0).toDouble()), uint32_t(s.at(1).toDouble()),
                                    uint16_t(s.at(2).toInt()), uint32_t(s.at(3).toDouble())});
        }
        e.strokes.append(stroke);
    }
    const QJsonArray a = root.value("area").toArray();
    if (page)
        *page = root.value("page").toInt();
    // Unlike a bad transform or sample, a malformed area does not fail the read; it gives a null
    // rectangle.
    if (area)
        *area = a.size() == 4 ? QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt())
                              : QRect();
    if (stampSha256Hex)
        *stampSha256Hex = root.value("stampSha256").toString().toLatin1();
    if (binding) {
        *binding = EvidenceBinding();
        if (version >= 2) {
            const QJsonObject document = root.value("document").toObject();
            binding->documentSha256Hex = document.value("sha256").toString().toLatin1();
            // A missing length becomes -1, distinct from an empty document's 0, and
            // evidenceBelongsTo refuses negative lengths.
            binding->documentLength = qint64(document.value("length").toDouble(-1));
            binding->fieldName = root.value("field").toString();
        }
    }
    // The ink fields are not in the JSON, so they keep their defaults; with inkLargestWidth 0,
    // inkStrokes returns nothing for evidence read back.
    evidence = e;
    return true;
}
