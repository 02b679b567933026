// Signing results in the page viewer: storing images, composing stamps, painting them over
// the pages and writing the stamped copy.
#include "viewer/PdfViewer.h"

#include "document/folvex.h"

#include "common/MarkKind.h"
#include "common/SignerLanguage.h"
#include "viewer/STMarkArea.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QUuid>

#include <algorithm>
#include <set>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdio>
#endif

namespace {
// Smooth scaling of the stamps. Qt's "high quality antialiasing" hint is obsolete and
// ignored by the raster engine these images are painted with, so it is not set.
constexpr QPainter::RenderHints kRenderHints = QPainter::SmoothPixmapTransform;
constexpr qreal kStampOpacity = 0.75;

const QColor kOutlineColour(244, 0, 0);
const QColor kSignatureBadge(160, 67, 150, 180);
const QColor kFingerprintBadge(70, 160, 240, 180);
constexpr int kBadgeWidth = 40;
constexpr int kBadgeHeight = 24;

// Stamps are composed at twice the area's size, so that Folvex, given the area's size, draws
// them at half scale and they stay sharp on paper.
QSize stampSize(const QRect& area)
{
    return QSize(2 * area.width(), 2 * area.height());
}

QImage transparentImage(const QSize& size)
{
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    return image;
}

// The image stamped for a result: the one image given, or the signature stretched over the
// whole stamp with the fingerprint centred on it at full height, both at 75 % opacity.
QImage composeStamp(const SignResult& result)
{
    if (result.signImage.isNull())
        return result.fingerImage;
    if (result.fingerImage.isNull())
        return result.signImage;
    const QSize size = stampSize(result.area);
    QImage canvas = transparentImage(size);
    if (canvas.isNull())
        return QImage();
    const int w = size.width();
    const int h = size.height();
    QPainter painter(&canvas);
    painter.setRenderHints(kRenderHints);
    painter.setOpacity(kStampOpacity);
    painter.drawImage(QRect(0, 0, w, h), result.signImage);
    const int fingerWidth =
        static_cast<int>(float(result.fingerImage.width()) / float(result.fingerImage.height()) * float(h));
    painter.drawImage(QRect((w - fingerWidth) / 2, 0, fingerWidth, h), result.fingerImage);
    painter.end();
    return canvas;
}

// Moves the finished temporary file to path in one step, replacing a file already there, so
// that path always holds either the old or the new copy.
bool replaceWith(const QString& temporary, const QString& path)
{
#ifdef Q_OS_WIN
    const QString from = QDir::toNativeSeparators(temporary);
    const QString to = QDir::toNativeSeparators(path);
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                       reinterpret_cast<const wchar_t*>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
#endif
}
}  // namespace

void PdfViewer::setResults(const QVector<SignResult>& list)
{
    // Pages that showed the old results are repainted too, so none keeps a stale overlay.
    std::set<int> pages;
    for (const SignResult& r : qAsConst(m_results))
        pages.insert(r.page);
    m_results = list;
    for (const SignResult& r : qAsConst(m_results))
        pages.insert(r.page);
    for (int page : pages)
        repaintPage(page);

    // The results were built from the mark areas in this order; each hidden area is replaced
    // by its result's picture.
    int remaining = m_results.size();
    for (const QList<STMarkArea*>& areas : qAsConst(m_markAreas)) {
        for (STMarkArea* area : areas) {
            if (remaining <= 0)
                return;
            area->hide();
            --remaining;
        }
    }
}

void PdfViewer::clearResults()
{
    if (m_results.isEmpty())
        return;
    m_results.clear();
    for (int n = 1; n <= m_pageCount; ++n)
        repaintPage(n);
    layoutPages();
    for (const QList<STMarkArea*>& areas : qAsConst(m_markAreas)) {
        for (STMarkArea* area : areas)
            area->show();
    }
}

bool PdfViewer::setSignImage(int index, const QImage& image, const PenEvidence& evidence)
{
    if (index < 0 || index >= m_results.size() || !MarkKind::wantsSignature(m_results.at(index).kind))
        return false;
    SignResult& result = m_results[index];
    result.signImage = image;
    result.penEvidence = evidence;
    result.stampImage = composeStamp(result);
    repaintPage(result.page);
    return true;
}

bool PdfViewer::setFingerImage(int index, const QImage& image)
{
    if (index < 0 || index >= m_results.size() || !MarkKind::wantsFingerprint(m_results.at(index).kind))
        return false;
    SignResult& result = m_results[index];
    if (result.signImage.isNull())
        result.signImage = transparentImage(stampSize(result.area));
    result.fingerImage = image;
    result.stampImage = composeStamp(result);
    repaintPage(result.page);
    return true;
}

void PdfViewer::repaintPage(int n)
{
    if (n < 1 || n > m_pageLabels.size() || n > m_pageImages.size())
        return;
    QLabel* label = m_pageLabels.at(n - 1);
    const bool hasResults =
        std::any_of(m_results.cbegin(), m_results.cend(), [n](const SignResult& r) { return r.page == n; });
    if (!hasResults) {
        label->setPixmap(cleanPagePixmap(n));
        return;
    }

    // The number text keeps its size on screens of any density.
    double scale = 1.0;
    if (const QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()))) {
        if (screen->physicalDotsPerInchX() > 0)
            scale = screen->physicalDotsPerInchX() / 96.0;
    }
    const int numberPointSize = qMax(1, static_cast<int>(24.0 / scale + 0.5));

    const bool english = isEnglishSelected();
    const QString markWord = MarkKind::markWord(english);
    const QString signatureWord = MarkKind::signatureWord(english);
    const QString fingerprintWord = MarkKind::fingerprintWord(english);

    // The clean page is opaque, so its copy is painted as RGB32: the painter's fastest target,
    // and a format the label's pixmap takes over without converting it again.
    const QImage& page = m_pageImages.at(n - 1);
    QImage canvas =
        QImage(page.constBits(), page.width(), page.height(), page.bytesPerLine(), QImage::Format_RGB32)
            .copy();
    {
        QPainter painter(&canvas);
        painter.setRenderHints(kRenderHints);
        painter.setPen(QPen(QBrush(kOutlineColour), 2, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
        painter.scale(m_dpi / 96.0, m_dpi / 96.0);  // page units to viewer pixels

        const QBrush placeholderFill(Qt::red, Qt::BDiagPattern);
        int number = 0;
        for (const SignResult& result : qAsConst(m_results)) {
            ++number;
            if (result.page != n)
                continue;
            const QRect& area = result.area;
            if (!result.stampImage.isNull()) {
                painter.drawImage(QRectF(area), result.stampImage);
                continue;
            }
            painter.fillRect(area, placeholderFill);
            painter.drawRect(area);

            painter.save();
            QFont font(QStringLiteral("SimHei"));
            font.setPointSize(numberPointSize);
            painter.setFont(font);
            painter.setPen(QPen(Qt::black, 2, Qt::SolidLine));
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("%1%2").arg(markWord).arg(number));
            painter.restore();

            painter.save();
            painter.setPen(Qt::white);
            const QRect first(area.left(), area.top(), kBadgeWidth, kBadgeHeight);
            const QRect second(area.left() + kBadgeWidth, area.top(), kBadgeWidth, kBadgeHeight);
            switch (result.kind) {
                case MarkKind::Signature:
                    painter.fillRect(first, kSignatureBadge);
                    painter.drawText(first, Qt::AlignCenter, signatureWord);
                    break;
                case MarkKind::Fingerprint:
                    painter.fillRect(first, kFingerprintBadge);
                    painter.drawText(first, Qt::AlignCenter, fingerprintWord);
                    break;
                case MarkKind::SignatureAndFingerprint:
                    painter.fillRect(first, kSignatureBadge);
                    painter.drawText(first, Qt::AlignCenter, signatureWord);
                    painter.fillRect(second, kFingerprintBadge);
                    painter.drawText(second, Qt::AlignCenter, fingerprintWord);
                    break;
                default:
                    break;
            }
            painter.restore();
        }
    }
    label->setPixmap(QPixmap::fromImage(std::move(canvas)));
}

bool PdfViewer::saveSigned(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The copy is opened over bytes of its own, which stay alive until it is closed; the
    // viewer's handle, results and pages are not touched.
    const QByteArray bytes = m_fileData;
    if (bytes.isEmpty())
        return false;
    PdfHandle* copy =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    if (!copy)
        return false;

    for (const SignResult& result : qAsConst(m_results)) {
        if (result.stampImage.isNull())
            continue;
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !result.stampImage.save(&buffer, "PNG") || png.isEmpty())
            continue;  // this result is not stamped; the others still are
        const int pos[2] = {result.area.x(), result.area.y()};
        const int size[2] = {result.area.width(), result.area.height()};
        InsertImageFromData(copy, result.page - 1, reinterpret_cast<const unsigned char*>(png.constData()),
                            png.size(), pos, size);
    }

    // Written beside the target first, so that the target is only ever replaced by a
    // complete copy.
    const QFileInfo target(path);
    const QString suffix = target.completeSuffix();
    const QString temporary = target.absoluteDir().filePath(
        QUuid::createUuid().toString() + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix));
    const bool written = FileSaveAs(copy, QFile::encodeName(temporary).constData());
    ClosePdf(copy);
    if (!written) {
        QFile::remove(temporary);
        return false;
    }
    // A target that cannot be replaced (a directory, or one in a directory that does not let
    // it go) stays as it was.
    if (!replaceWith(temporary, target.absoluteFilePath())) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}
