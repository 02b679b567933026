// Documents whose marks place themselves: signature fields, anchor texts and tags, written in
// the test. Page geometry is given in PDF points from the page's top-left corner.
#pragma once

#include "tests/viewer/TestPdfs.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace MarkPdfs {

// The font the documents' texts are drawn in: it has Latin and Chinese letters.
inline QFont textFont(int pixelSize)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(pixelSize);
    return font;
}

// Two A4 pages with signature fields. Page 1: the empty field "client" (its /TU is
// "客户签名") at [100 100 300 160], the empty field "witness" (no /TU) at [350 100 550 160] and
// the signed field "approved" at [100 700 300 760]. Page 2, turned by /Rotate 90: the empty
// field "parties.buyer" at [50 50 150 100], and an invisible empty field "hidden" ([0 0 0 0]).
// On the displayed pages that is: client (100, 682, 200 x 60), witness (350, 682, 200 x 60),
// approved (100, 82, 200 x 60); buyer on page 2 (50, 50, 50 x 100).
inline QByteArray signatureFields()
{
    const QByteArray tu = "<FEFF" + QByteArray::fromRawData("\x5b\xa2\x62\x37\x7b\x7e\x54\x0d", 8).toHex().toUpper() + ">";
    return TestPdfs::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 9 0 R 11 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [5 0 R 6 0 R 7 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 /Annots [10 0 R 11 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (client) /TU " + tu +
            " /Rect [100 100 300 160] /F 4 /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (witness) /Rect [350 100 550 160] /F 4 /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (approved) /V 8 0 R /Rect [100 700 300 760] /F 4 /P 3 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] "
        "/Contents <00> >>",
        "<< /FT /Sig /T (parties) /Kids [10 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /T (buyer) /Rect [50 50 150 100] /F 4 /P 4 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (hidden) /Rect [0 0 0 0] /F 4 /P 4 0 R >>",
    });
}

// Where the contract's texts are drawn: the baseline's left end, in points.
constexpr QPointF kClientLine1(72, 500);  // page 1 "Signature of the client:"
constexpr QPointF kChineseLine(72, 650);  // page 1 "客户签字："
constexpr QPointF kClientLine2(300, 200); // page 2 "Signature of the client:"
constexpr int kTextSize = 14;

// A two-page A4 contract: a heading, "Signature of the client:" on both pages and
// "客户签字：" on the first, black text in a font with Chinese letters.
inline bool writeContract(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    painter.setFont(textFont(kTextSize));
    painter.drawText(QPointF(72, 100), QStringLiteral("Contract of sale between the parties"));
    painter.drawText(kClientLine1, QStringLiteral("Signature of the client:"));
    painter.drawText(kChineseLine, QStringLiteral("客户签字："));
    writer.newPage();
    painter.drawText(QPointF(72, 100), QStringLiteral("Terms and conditions"));
    painter.drawText(kClientLine2, QStringLiteral("Signature of the client:"));
    return painter.end();
}

constexpr QPointF kSignTag(100, 300);    // "{{sign:客户}}"
constexpr QPointF kFingerTag(400, 300);  // "{{finger}}"
constexpr QPointF kSizedTag(100, 600);   // "{{sign+finger:Buyer:200x60}}"

// One A4 page with tags written in white, invisible on the page: "{{sign:客户}}",
// "{{finger}}" and "{{sign+finger:Buyer:200x60}}", and one black line of ordinary text.
inline bool writeTags(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    painter.setFont(textFont(12));
    painter.drawText(QPointF(72, 100), QStringLiteral("Please sign where marked. {not a tag}"));
    painter.setPen(Qt::white);
    painter.drawText(kSignTag, QStringLiteral("{{sign:客户}}"));
    painter.drawText(kFingerTag, QStringLiteral("{{finger}}"));
    painter.drawText(kSizedTag, QStringLiteral("{{sign+finger:Buyer:200x60}}"));
    return painter.end();
}

}  // namespace MarkPdfs
