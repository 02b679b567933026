// Placing found marks on the viewer and the background search.
#include "viewer/MarkPlacement.h"

#include "common/MarkKind.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
// One number runs on through all pages: two marks on one page and one on the next visited get 1, 2
// and 3. Run after each addition, since a new mark can shift the numbers of those after it.
void renumber(PdfViewer* viewer, bool english)
{
    const QString word = MarkKind::markWord(english);
    int number = 1;
    for (const QList<STMarkArea*>& areas : qAsConst(viewer->markAreas())) {
        for (STMarkArea* area : areas)
            area->setLabel(QStringLiteral("%1%2").arg(word).arg(number++));
    }
}
}  // namespace

// Unlike placeFoundMarks, this makes no check for overlap: a mark drawn over another is still
// added.
bool addDrawnMark(PdfViewer* viewer, int page, const QRect& rect, int kind, bool english)
{
    if (!viewer || page < 1 || page > viewer->pageImageCount())
        return false;
    MarkRecord record(page, rect, kind);
    viewer->addMarkAreas({&record}, english);
    renumber(viewer, english);
    return true;
}

int placeFoundMarks(PdfViewer* viewer, const QVector<PlacedMark>& marks, bool english)
{
    if (!viewer)
        return 0;
    // What the pages hold already, in the same terms as the found marks.
    QVector<PlacedMark> existing;
    // Areas are in viewer pixels and found marks in points, so the areas are converted first.
    // Source and label are mere fillers here, as sameMarkPlace compares only page and rectangle.
    for (auto it = viewer->markAreas().cbegin(); it != viewer->markAreas().cend(); ++it) {
        for (const STMarkArea* area : it.value())
            existing.append({it.key(), pointsOfViewerRect(area->geometry()), area->kind(), MarkSource::Template, QString()});
    }
    int added = 0;
    for (const PlacedMark& m : marks) {
        bool taken = false;
        for (const PlacedMark& e : qAsConst(existing))
            taken = taken || sameMarkPlace(e, m);
        if (taken || m.page < 1 || m.page > viewer->pageImageCount())
            continue;
        std::unique_ptr<MarkRecord> record(markRecordOf(m));
        // The page's count before and after shows whether an area was really added. Without this
        // check, last() could be an older mark and would get the wrong caption.
        const int before = viewer->markAreas().value(m.page).size();
        viewer->addMarkAreas({record.get()}, english);
        const QList<STMarkArea*> areas = viewer->markAreas().value(m.page);
        if (areas.size() == before)
            continue;
        STMarkArea* area = areas.last();
        area->setCaption(m.label);
        // Later marks in the same batch are compared with this one too, so two over one place give
        // a single area.
        existing.append(m);
        ++added;
    }
    renumber(viewer, english);
    return added;
}

// For 3 added marks, two from fields and one from an anchor, the first line reads "已自动添加 3
// 个签名区（签名域 2，锚点文字 1）". Sources with no marks are left out.
QString foundMarksNotice(int added, const FoundMarks& found)
{
    QStringList parts;
    if (added > 0) {
        QString line = QCoreApplication::translate("MarkPlacement", "已自动添加 %1 个签名区").arg(added);
        int fields = 0, anchors = 0, tags = 0, fixed = 0;
        for (const PlacedMark& m : found.marks) {
            switch (m.source) {
                case MarkSource::Field:
                    ++fields;
                    break;
                case MarkSource::Anchor:
                    ++anchors;
                    break;
                case MarkSource::Tag:
                    ++tags;
                    break;
                case MarkSource::Template:
                    ++fixed;
                    break;
            }
        }
        QStringList sources;
        if (fixed)
            sources << QCoreApplication::translate("MarkPlacement", "模板 %1").arg(fixed);
        if (fields)
            sources << QCoreApplication::translate("MarkPlacement", "签名域 %1").arg(fields);
        if (anchors)
            sources << QCoreApplication::translate("MarkPlacement", "锚点文字 %1").arg(anchors);
        if (tags)
            sources << QCoreApplication::translate("MarkPlacement", "标签 %1").arg(tags);
        if (!sources.isEmpty())
            line += QStringLiteral("（%1）").arg(sources.join(QStringLiteral("，")));
        parts << line;
    }
    if (!found.signedFields.isEmpty())
        parts << QCoreApplication::translate("MarkPlacement", "文档中已有 %1 个已签名的签名域").arg(found.signedFields.size());
    parts << found.messages;
    return parts.join(QLatin1Char('\n'));
}

MarkSearch::MarkSearch(QObject* parent) : QObject(parent)
{
    // Lets FoundMarks be carried by queued signal connections.
    qRegisterMetaType<FoundMarks>();
}

MarkSearch::~MarkSearch()
{
    cancel();
}

// The flag is raised before the join, which otherwise would wait for the whole search. The caller
// still blocks until findMarks next polls the flag, which it does once per page.
void MarkSearch::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_cancel.reset();
    m_running = false;
    ++m_generation;  // a result already on its way is dropped
}

void MarkSearch::start(const QByteArray& pdf, const QList<MarkRecord*>& templateMarks, const MarkSourceOptions& options)
{
    // Also joins the old thread: assigning to a std::thread that is still joinable ends the
    // program.
    cancel();
    auto records = std::make_shared<std::vector<MarkRecord>>();
    for (const MarkRecord* m : templateMarks) {
        if (m)
            records->push_back(*m);
    }
    auto flag = std::make_shared<std::atomic<bool>>(false);
    m_cancel = flag;
    m_running = true;
    const int generation = ++m_generation;
    MarkSourceOptions own = options;
    // Replaces any callback the caller had set. The lambda holds its own reference to the flag,
    // which thus survives m_cancel.reset().
    own.cancelled = [flag] { return flag->load(); };
    m_thread = std::thread([this, pdf, records, own, flag, generation] {
        // The pointers are taken once the vector has stopped growing, so they stay valid for the
        // whole search.
        MarkList list;
        for (MarkRecord& r : *records)
            list.append(&r);
        const FoundMarks found = findMarks(pdf, list, own);
        if (flag->load())
            return;
        // The thread touches no members itself; they are read and changed on the object's own
        // thread, where this call is queued.
        QMetaObject::invokeMethod(
            this,
            [this, found, generation] {
                // The first start() runs as generation 2, a second one as 4, so a queued result of
                // the first no longer matches and is dropped.
                if (generation != m_generation)
                    return;
                // The thread has nothing left to do after posting, so this join is short. It and
                // m_running come before the signal, so a slot can start a new search.
                if (m_thread.joinable())
                    m_thread.join();
                m_running = false;
                emit finished(found);
            },
            Qt::QueuedConnection);
    });
}
