// Putting marks found in a document onto the page viewer, and finding them in the background
// while the operator already sees the document.
#pragma once

#include "viewer/MarkSources.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

class PdfViewer;

Q_DECLARE_METATYPE(FoundMarks)

// Adds the marks to the viewer's pages after the marks it has, leaving out those over a place
// that a mark already covers; labels every mark again "签名区1", "签名区2", ... (or "Tag1", ...)
// in mark order, names brought along (a field's, a tag's label) as captions. Returns how many
// were added.
int placeFoundMarks(PdfViewer* viewer, const QVector<PlacedMark>& marks, bool english);

// Adds one mark of kind on page at rect (pixels of that page, at least the mark's minimum
// size) and labels every mark again; false for a page the viewer does not show.
bool addDrawnMark(PdfViewer* viewer, int page, const QRect& rect, int kind, bool english);

// What the operator is told about marks that placed themselves: "已自动添加 3 个签名区"
// with the sources, then the messages; empty when nothing was found and nothing is to be said.
QString foundMarksNotice(int added, const FoundMarks& found);

// Runs findMarks on a thread of its own; the result arrives on the object's thread. Starting
// again or destroying the object gives up a search still running.
class MarkSearch : public QObject {
    Q_OBJECT

public:
    explicit MarkSearch(QObject* parent = nullptr);
    ~MarkSearch() override;

    // The template's records are copied: the caller keeps its own.
    void start(const QByteArray& pdf, const QList<MarkRecord*>& templateMarks, const MarkSourceOptions& options);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void finished(const FoundMarks& found);

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_generation = 0;
    bool m_running = false;
};
