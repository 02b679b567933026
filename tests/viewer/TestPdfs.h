// Small PDF documents for the viewer and window tests, written in the test itself.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QString>
#include <QTest>

namespace TestPdfs {

// Writes a PDF whose pages have the given sizes in points. Page k (1-based) carries a black
// square of 20 x 20 points whose top-left corner is (10 * k, 10) points from the page's
// top-left corner, so a rendered page can be told by its pixels.
inline bool writePages(const QString& path, const QList<QSizeF>& sizes)
{
    if (sizes.isEmpty())
        return false;
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(sizes.first(), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    for (int i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(QPageSize(sizes.at(i), QPageSize::Point, QString(), QPageSize::ExactMatch));
            writer.newPage();
        }
        painter.fillRect(QRectF(10.0 * (i + 1), 10.0, 20.0, 20.0), Qt::black);
    }
    return painter.end();
}

inline bool writeUniform(const QString& path, int count, QSizeF size)
{
    QList<QSizeF> sizes;
    for (int i = 0; i < count; ++i)
        sizes.append(size);
    return writePages(path, sizes);
}

// A PDF assembled from numbered object bodies (object i + 1 is bodies[i]) with a correct
// cross-reference table; trailerExtra goes into the trailer dictionary.
inline QByteArray assemble(const QList<QByteArray>& bodies, const QByteArray& trailerExtra = QByteArray())
{
    QByteArray pdf("%PDF-1.4\n");
    QList<int> offsets;
    for (int i = 0; i < bodies.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + bodies.at(i) + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A well-formed document without a single page.
inline QByteArray zeroPages()
{
    return assemble({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

// A one-page document that needs a password to open (its user password is not empty).
inline QByteArray locked()
{
    const QByteArray key32(32, '\x5a');
    return assemble(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + key32.toHex() + "> /U <" +
             QByteArray(32, '\x17').toHex() + "> >>"},
        "/Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]");
}

// A landscape page of width x height points that is one scanned image: four columns, red at
// the left edge, white, light grey, and blue at the right edge.
inline QByteArray wideScan(int width = 1008, int height = 612)
{
    const QByteArray w = QByteArray::number(width);
    const QByteArray h = QByteArray::number(height);
    const QByteArray content = "q " + w + " 0 0 " + h +
                               " 0 0 cm\nBI /W 4 /H 2 /CS /RGB /BPC 8 /F /AHx ID\n"
                               "ff0000ffffffcccccc0000ff ff0000ffffffcccccc0000ff>\nEI\nQ\n";
    return assemble({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Contents 4 0 R >>",
                     "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                         "endstream"});
}

// A file that starts like a PDF and then is cut off.
inline QByteArray broken()
{
    return QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R");
}

// Pages render in the background as they come into view: waits until pages first ... last
// of the viewer have their images or are known to have failed.
template <class Viewer>
bool waitRendered(const Viewer* viewer, int first, int last, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [&] {
            for (int n = first; n <= last; ++n) {
                if (!viewer->isPageRendered(n) && !viewer->hasPageFailed(n))
                    return false;
            }
            return true;
        },
        timeoutMs);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace TestPdfs
