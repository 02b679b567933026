// One open PDF document as the page viewers see it: its bytes, the size of every page at the
// viewers' resolution, and a memory-bounded cache of rendered pages filled in the background.
// Opening reads only the first page's size; the others are read on a thread of their own and
// arrive in batches (pageSizesChanged), until then each unknown page has the size of the
// last known one. Viewers showing the same bytes at the same resolution share one document,
// so nothing is parsed or rendered twice.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

struct PdfHandle;
class RenderSource;
struct RenderedPage;

class PdfDocument : public QObject {
    Q_OBJECT

public:
    // The live document over exactly these bytes (the same shared buffer) at dpi, or a new one;
    // null when Folvex cannot open the bytes or they hold no page.
    static std::shared_ptr<PdfDocument> open(const QByteArray& bytes, double dpi);
    ~PdfDocument() override;

    const QByteArray& bytes() const { return m_bytes; }
    double dpi() const { return m_dpi; }
    int pageCount() const { return m_sizes.size(); }
    // Size of page index (0-based) in viewer pixels at dpi; an estimate until its size arrived.
    QSize pageSize(int index) const { return m_sizes.at(index); }
    // Pages 0 ... sizesKnown() - 1 have their real sizes.
    int sizesKnown() const { return m_sizesKnown; }

    // The rendered page, or a null image while it is not (or no longer) in the cache. The
    // image may be smaller than pageSize for a huge page.
    QImage image(int index);
    // The same without counting as a use, for looking on (tests, figures).
    QImage cachedImage(int index) const { return m_cache.value(index).image; }
    bool hasImage(int index) const { return m_cache.contains(index); }
    // The page could not be rendered, and why. A failed page is not tried again while any
    // viewer still wants it; once none does, it may be tried again when it is wanted anew.
    bool hasFailed(int index) const { return m_failed.contains(index); }
    QString failure(int index) const { return m_failed.value(index); }

    // What one viewer needs: the pages it shows (kept in the cache while shown) and, after
    // them, the pages it will probably show next; both 0-based and in order of urgency.
    void want(const void* client, const QVector<int>& visible, const QVector<int>& ahead);
    void dropClient(const void* client);

    // How long opening may spend measuring pages before the rest are measured in the
    // background (tests set 0: only the first page).
    static void setSyncSizingBudget(qint64 nanoseconds);

    // Memory the cached images may take; the pages being shown and those wished for next are
    // always kept.
    static constexpr qint64 kCacheBudget = qint64(32) << 20;
    qint64 cachedBytes() const { return m_cachedBytes; }

signals:
    void pageReady(int index);    // an image or a failure arrived
    void pageDropped(int index);  // the image left the cache; let go of anything built on it
    // Real sizes of pages first ... last arrived; those that differ from their estimate changed.
    void pageSizesChanged(int first, int last);

private:
    struct SizeReader;
    PdfDocument(const QByteArray& bytes, double dpi, QVector<QSize> sizes, std::shared_ptr<RenderSource> source);
    void receive(RenderedPage page);
    void receiveSizes(int first, const QVector<QSize>& sizes, const QVector<int>& unsized);
    void evict();
    void forgetUnwantedFailures();

    struct Entry {
        QImage image;
        qint64 bytes = 0;
        quint64 lastUse = 0;
    };

    const QByteArray m_bytes;
    const double m_dpi;
    QVector<QSize> m_sizes;
    int m_sizesKnown = 0;
    std::unique_ptr<SizeReader> m_sizeReader;
    std::shared_ptr<RenderSource> m_source;
    QHash<int, Entry> m_cache;
    QHash<int, QString> m_failed;           // page -> why
    QSet<int> m_unsized;                    // pages Folvex could not size: failed for good
    QHash<const void*, QSet<int>> m_shown;  // per client
    QHash<const void*, QSet<int>> m_wished; // per client: shown and ahead
    QHash<const void*, QSet<int>> m_next;   // per client: the first pages wished ahead, kept
    // Pages wished ahead that the cache keeps whatever they cost, per client.
    static constexpr int kKeptAhead = 6;
    qint64 m_cachedBytes = 0;
    quint64 m_clock = 0;
};
