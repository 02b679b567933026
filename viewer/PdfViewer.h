// The page viewer: one PDF document shown as a vertical strip of rendered page images,
// with scrolling and page navigation. The operator's and the signer's windows both use it.
#pragma once

#include "common/MarkRecord.h"
#include "common/SignResult.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QVector>
#include <QWidget>

#include <memory>

class PdfDocument;
class QLabel;
class QPixmap;
class QScrollBar;
class STMarkArea;

class PdfViewer : public QWidget {
    Q_OBJECT

public:
    explicit PdfViewer(QWidget* parent = nullptr);
    ~PdfViewer() override;

    // Closes any open document, reads the whole file and opens it from its bytes.
    bool openFile(const QString& path, const QVector<SignResult>& results, int dpi);
    // Opens a document from bytes; keeps only the results whose page exists.
    bool openData(const QByteArray& bytes, const QVector<SignResult>& results, int dpi);
    // Drops marks, results, images, labels and the document.
    void closePdf();

    int currentPage() const { return m_currentPage; }
    // Number of pages laid out: every page of the document.
    int pageImageCount() const { return m_pageLabels.size(); }

    int scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(int offset);
    // Scrolls the strip up by delta pixels (negative: down), clamped at both ends.
    void scrollBy(int delta);
    // Pages wider than the viewer: how far the view is moved right of the pages' left edge,
    // 0 ... horizontalRange().
    int horizontalOffset() const { return m_hOffset; }
    int horizontalRange() const;
    void setHorizontalOffset(int offset);
    void scrollHorizontallyBy(int delta);
    // Room below the last page, so that its bottom can be brought above a bar that covers
    // the viewer's lowest rows.
    int bottomRoom() const { return m_bottomRoom; }
    void setBottomRoom(int pixels);

    bool gotoPage(int n);
    void nextPage();
    void prevPage();

    // Displayed size of a page label divided by its page image size: the zoom.
    bool pageScale(int page, double* sx, double* sy) const;

    // Zoom: the pages (and their marks, which are held in page terms) shown at this factor of
    // the viewer's resolution, 0.25 ... 4. Fitting follows the parent's size until a zoom is set.
    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 4.0;
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // The widest page as wide as the parent allows / the current page whole in the parent.
    // Without enlarge the fit only ever shrinks: pages that fit at 100 % stay there.
    void fitWidth(bool enlarge = true);
    void fitPage();
    // One step up or down the zoom levels (25, 33, 50, 67, 75, 100, 125, 150, 200, 300, 400 %).
    void zoomIn();
    void zoomOut();
    enum class Fit { None, Width, Page };
    Fit fit() const { return m_fit; }
    // A mark's rectangle in pixels of the page at the viewer's resolution (zoom 1), whatever the
    // zoom; and the displayed rectangle of such a page rectangle.
    QRect markPageRect(const STMarkArea* area) const;
    QRect displayedRect(const QRect& pageRect) const;
    // Lays the pages out again for the parent's current size.
    void layoutPages();

    // The clean rendered page images, one per page; a page not rendered yet (or no longer
    // kept) is a null image. Pages are rendered in the background as they come into view.
    QVector<QImage> pageImages() const;
    // Page n (1-based) in viewer pixels, whether or not it is rendered.
    QSize pageSize(int n) const;
    // Page n's image is here / page n could not be rendered.
    bool isPageRendered(int n) const;
    bool hasPageFailed(int n) const;
    // The label that shows page n (1-based), or null.
    QLabel* pageLabel(int n) const;
    // The horizontal scroll bar shown while pages are wider than the viewer.
    QScrollBar* horizontalScrollBar() const { return m_hBar; }

    // Marks. Mark order is pages ascending, each page's marks in the order they were added.
    // Shows the k-th mark (1-based): its page, then its top at the viewer's top.
    void gotoMark(int k);
    // A new mark of width x height (at least the mark's minimum size) on page, centred on the
    // viewer's centre; kind outside 1 ... 3 keeps the default (3). False for a page not shown.
    bool addMarkAtCenter(int page, const QString& label, int kind, int width, int height);
    // New marks from records (still the caller's), numbered 1, 2, ... with "Tag" or
    // "签名区"; records on pages not shown are skipped without using a number.
    bool addMarkAreas(const QList<MarkRecord*>& marks, bool english);
    // The marks as values, in mark order; the caller owns the records.
    QList<MarkRecord*> collectMarks() const;
    int markCount() const;
    // Closes and deletes every mark.
    void clearMarks();
    QMap<int, QList<STMarkArea*>>& markAreas() { return m_markAreas; }

    // Signing results: one per mark of a run, painted over the pages (a numbered placeholder
    // while empty, the stamp once filled) and stamped into the copy saveSigned writes.
    QVector<SignResult> results() const { return m_results; }
    // Replaces the results, repaints their pages and hides the first N mark areas.
    void setResults(const QVector<SignResult>& list);
    // Drops every result and shows every mark area again.
    void clearResults();
    // Stores a signature / fingerprint in result index (0-based); false when index is
    // outside the results or the result's kind does not take it.
    // The signature's pen evidence goes with it (and replaces what the result had).
    bool setSignImage(int index, const QImage& image, const PenEvidence& evidence = PenEvidence());
    bool setFingerImage(int index, const QImage& image);
    // Writes a copy of the document with every filled result stamped in; the viewer's own
    // document, results and display stay as they are. A signature whose pen reports are kept
    // is written as vector ink redrawn from them; others as their picture.
    bool saveSigned(const QString& path);
    // Whether a signature that shares its mark with a fingerprint is written fully opaque
    // (otherwise, as composed on screen, at 75 %).
    void setOpaqueInk(bool opaque) { m_opaqueInk = opaque; }
    bool opaqueInk() const { return m_opaqueInk; }
    // The bytes the document was opened from.
    const QByteArray& fileData() const { return m_fileData; }
    // The open document, shared with any other viewer over the same bytes; null when none.
    PdfDocument* document() const { return m_document.get(); }

signals:
    void pageNumberChanged(int num);
    void pdfOpen();
    void pdfClosed();
    void markAreaIdChanged();
    void zoomChanged(double zoom);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // A mark asked to be deleted: remove it, tell the window, renumber the rest.
    void onMarkAreaDeleted(const QString& uuid);
    void onPageReady(int index);
    void onPageDropped(int index);
    // Real sizes replaced the estimates of these pages: lay out again, keeping the view still.
    void onPageSizesChanged(int first, int last);

private:
    // A new mark area on page n's label, connected to this viewer; not yet shown or listed.
    STMarkArea* createMarkArea(int page, int kind);
    void createPageLabels();
    QSize zoomed(const QSize& size) const;
    // The zoom that fit asks for at the parent's current size; 0 when there is none.
    double fitZoom(Fit fit) const;
    void applyZoom(double zoom);
    // Puts the page's image, with the signing results of that page, on its label; a page not
    // rendered yet shows a plain placeholder of its size.
    void repaintPage(int n);
    int pageAtOffset() const;
    int offsetOfPage(int n) const;
    // Top of the first page to bottom of the last one, spacing included.
    int stripHeight() const;
    // First and last page (0-based) that reach into the rows top ... bottom of the viewer.
    std::pair<int, int> pagesBetween(int top, int bottom) const;
    // Asks the document for the pages in view and the next few in the scroll direction.
    void requestPages();
    void updateHorizontalBar(int viewWidth);

    std::shared_ptr<PdfDocument> m_document;
    QByteArray m_fileData;  // the document's bytes, read in place by every handle on them
    double m_dpi = 96.0;
    int m_pageCount = 0;
    QList<QLabel*> m_pageLabels;
    QVector<int> m_pageTops;  // top of each page in the strip (first page at 0)
    int m_widestPage = 0;
    int m_hOffset = -1;      // -1: centred, until the user scrolls
    int m_bottomRoom = 100;
    int m_scrollDirection = 1;  // of the last scroll: 1 down the document, -1 up
    // The page the user was on when pages were last asked for, and how many moves in a row
    // went from one page to the next in the scroll direction (reading page after page).
    int m_lastCurrent = 0;
    int m_pagesInSequence = 0;
    QScrollBar* m_hBar = nullptr;
    int m_scrollOffset = 0;
    int m_spacing = 8;
    int m_currentPage = 0;
    QVector<SignResult> m_results;
    bool m_opaqueInk = false;
    // Mark areas per page; they are children of their page's label.
    QMap<int, QList<STMarkArea*>> m_markAreas;
    double m_zoom = 1.0;
    Fit m_fit = Fit::None;
    bool m_fitEnlarges = true;
    QSize m_fitParentSize;  // the parent's size the fit was last worked out for
    int m_lastDragX = 0;
    int m_lastDragY = 0;
};
