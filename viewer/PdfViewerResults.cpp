// Signing results in the page viewer: storing images, composing stamps, painting them over
// the pages and writing the stamped copy.
#include "viewer/PdfViewer.h"

#include "document/folvex.h"

#include "common/InkStroke.h"
#include "common/MarkKind.h"
#include "common/SignerLanguage.h"
#include "viewer/PdfDocument.h"
#include "viewer/STMarkArea.h"
#include "viewer/StampParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <set>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace {
// A pixmap of an opaque page image. The page is rendered on opaque white, so its pixels can be
// read as RGB32, which a raster pixmap takes as it is: the pixmap then shares the page image's
// pixels instead of holding a converted copy. The shared image is kept alive by the pixmap
// (released in the cleanup function), and writing to the page image would detach it first.
void releaseSharedPage(void* page)
{
    delete static_cast<QImage*>(page);
}

QPixmap opaquePagePixmap(const QImage& page)
{
    QImage* keep = new QImage(page);
    const QImage opaqueView(keep->constBits(), keep->width(), keep->height(), keep->bytesPerLine(),
                            QImage::Format_RGB32, releaseSharedPage, keep);
    return QPixmap::fromImage(opaqueView);
}

// Smooth scaling of the stamps. Qt's "high quality antialiasing" hint is obsolete and
// ignored by the raster engine these images are painted with, so it is not set.
constexpr QPainter::RenderHints kRenderHints = QPainter::SmoothPixmapTransform;
using stamps::composeLayers;
using stamps::stampPixels;
using stamps::stampSize;
using stamps::transparentImage;

const QColor kOutlineColour(244, 0, 0);
const QColor kSignatureBadge(160, 67, 150, 180);
const QColor kFingerprintBadge(70, 160, 240, 180);
constexpr int kBadgeWidth = 40;
constexpr int kBadgeHeight = 24;

// The image stamped for a result: the one image given, or both layers.
QImage composeStamp(const SignResult& result)
{
    if (result.signImage.isNull())
        return result.fingerImage;
    if (result.fingerImage.isNull())
        return result.signImage;
    return composeLayers(result, true, true);
}

// A signature redrawn from its pen reports as vector ink, in the stamp's units (twice the
// area, as the picture), over the fingerprint's picture where the mark has one. The ink has the
// signature's opacity in the picture: full alone, 75 % beside a fingerprint unless opaque ink
// is asked for. False (nothing stamped) when the reports give no ink or it cannot be drawn.
bool stampInk(PdfHandle* copy, const SignResult& result, bool opaqueInk)
{
    stamps::InkStamp stamp;
    if (!stamps::inkStampOf(result, opaqueInk, stamp))
        return false;
    const FolvexInk& ink = stamp.ink;
    const bool withFingerprint = stamps::hasFingerprint(result);
    const int pos[2] = {result.area.x(), result.area.y()};
    const int area[2] = {result.area.width(), result.area.height()};
    if (withFingerprint && !stampPixels(copy, result, composeLayers(result, false, true)))
        return false;
    if (InsertInkStrokes(copy, result.page - 1, &ink, pos, area))
        return true;
    // Without a fingerprint the caller stamps the picture; with one, the fingerprint is
    // already there and the signature follows as its picture.
    if (!withFingerprint)
        return false;
    stampPixels(copy, result, composeLayers(result, true, false));
    return true;
}

// The file a save to path writes: path itself, or the file a symbolic link there points to,
// so that the link stays a link and the file it names is replaced.
QString resolveTarget(const QString& path)
{
    QFileInfo info(QFileInfo(path).absoluteFilePath());
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

// An existing file the user may not write is not replaced behind their back, even where the
// directory would allow it. Privileged users pass every access check, so for them a file
// with no write permission at all counts as protected.
bool mayReplace(const QString& path)
{
#ifdef Q_OS_WIN
    return !QFileInfo::exists(path) || QFileInfo(path).isWritable();
#else
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return false;
    if (::access(native.constData(), W_OK) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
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
    // by its result's picture. Areas beyond the list are shown, also those an earlier, longer
    // list hid.
    int remaining = m_results.size();
    for (const QList<STMarkArea*>& areas : qAsConst(m_markAreas)) {
        for (STMarkArea* area : areas) {
            area->setVisible(remaining <= 0);
            --remaining;
        }
    }
}

void PdfViewer::clearResults()
{
    if (m_results.isEmpty())
        return;
    std::set<int> pages;
    for (const SignResult& r : qAsConst(m_results))
        pages.insert(r.page);
    m_results.clear();
    for (int page : pages)
        repaintPage(page);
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
    if (n < 1 || n > m_pageLabels.size() || !m_document)
        return;
    QLabel* label = m_pageLabels.at(n - 1);
    const QImage page = m_document->image(n - 1);
    if (page.isNull()) {
        // Not rendered yet: the label shows a placeholder, and the page is painted when its
        // image arrives.
        label->setText(m_document->hasFailed(n - 1) ? QStringLiteral("此页无法显示") : QString());
        return;
    }
    const bool hasResults =
        std::any_of(m_results.cbegin(), m_results.cend(), [n](const SignResult& r) { return r.page == n; });
    if (!hasResults) {
        label->setPixmap(opaquePagePixmap(page));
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
    QImage canvas =
        QImage(page.constBits(), page.width(), page.height(), page.bytesPerLine(), QImage::Format_RGB32)
            .copy();
    {
        QPainter painter(&canvas);
        painter.setRenderHints(kRenderHints);
        painter.setPen(QPen(QBrush(kOutlineColour), 2, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
        // Page units to viewer pixels, and to the image's pixels where a huge page was
        // rendered coarser than the viewer shows it.
        const QSize shown = m_document->pageSize(n - 1);
        painter.scale(m_dpi / 96.0 * page.width() / shown.width(), m_dpi / 96.0 * page.height() / shown.height());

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
    const QString targetPath = resolveTarget(path);
    if (!mayReplace(targetPath))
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
        // Handwriting whose reports are kept is redrawn from them: sharp at any resolution.
        if (MarkKind::wantsSignature(result.kind) && stampInk(copy, result, m_opaqueInk))
            continue;
        // Otherwise the picture; one that cannot be handed over is left out, the others
        // are still stamped.
        stampPixels(copy, result, result.stampImage);
    }

    // Folvex writes the copy to a hidden, locked temporary named after the target and puts it
    // in the target's place only once it is complete (following a link, keeping the replaced
    // file's mode); temporaries that an interrupted save left in the folder go at the next
    // save there. So no temporary of the viewer's own is needed, and none can be left behind.
    const bool written = FileSaveAs(copy, QFile::encodeName(targetPath).constData());
    ClosePdf(copy);
    if (!written)
        return false;
    return true;
}
