// The signer's document window: form, toolbar layout, step progression through the tags,
// tag navigation, pen ranges and press feedback, pen-drag scrolling.
#include "signer/PdfWindow.h"

#include "ui_PdfWindow.h"

#include "common/StyleSheet.h"
#include "signer/SignViewer.h"
#include "viewer/PdfViewer.h"

#include <QCloseEvent>
#include <QDebug>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <cstdlib>

namespace {
// Both viewers render at this resolution, so the signer sees what the operator placed.
constexpr int kViewerDpi = 144;
constexpr int kToolbarHeight = 100;
constexpr int kRowGap = 32;
constexpr int kRowTop = 10;
constexpr int kTagButtonGap = 24;
constexpr int kTagButtonLift = 64;
// Device units of vertical pen movement per viewer pixel of scrolling.
constexpr int kDragUnitsPerPixel = 30;
constexpr int kFlashMs = 50;

constexpr int kSignatureBit = 1;
constexpr int kFingerprintBit = 2;

// The pen drag over the document. The program has exactly one signer window, so one drag
// state serves it; both last coordinates 0 mean that no drag is in progress.
struct PenDrag {
    quint32 lastX = 0;
    quint32 lastY = 0;
    qint32 accum = 0;
    qint32 accumX = 0;
};
PenDrag g_drag;

const QString kFont18 = QStringLiteral("QPushButton{font-size:18px;}");
const QString kFont24 = QStringLiteral("QPushButton{font-size:24px;}");
const QString kFont32 = QStringLiteral("QPushButton{font-size:32px;}");
}  // namespace

PdfWindow::PdfWindow(QWidget* parent) : QDialog(parent), ui(new Ui::PdfWindow)
{
    // setupUi also connects the on_<object>_<signal> slots by name.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::BypassWindowManagerHint |
                   Qt::FramelessWindowHint);
    connect(ui->viewer, &PdfViewer::pageNumberChanged, this, &PdfWindow::slot_pageNumberChanged);
    connect(ui->viewer, &PdfViewer::pdfOpen, this, qOverload<>(&PdfWindow::slot_pdfOpen));
    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/qss/PdfWindow-Default.qss")));
    ui->progressBar->setRange(0, 100);
    moveOnTimer = new QTimer(this);
    moveOnTimer->setSingleShot(true);
    connect(moveOnTimer, &QTimer::timeout, this, &PdfWindow::showCurrentTag);
}

PdfWindow::~PdfWindow()
{
    delete ui;
}

PdfViewer* PdfWindow::viewer() const
{
    return ui->viewer;
}

QPushButton* PdfWindow::buttonOf(int id) const
{
    switch (id) {
        case EventCancel:
            return ui->btnCancel;
        case EventPrevPage:
            return ui->btnPrevPage;
        case EventNextPage:
            return ui->btnNextPage;
        case EventBeginSign:
            return ui->btnBeginSign;
        case EventBeginFinger:
            return ui->btnBeginFinger;
        case EventConfirm:
            return ui->btnConfirm;
        case EventPrevSign:
            return ui->btnPrevSign;
        case EventNextSign:
            return ui->btnNextSign;
        default:
            return nullptr;
    }
}

// ---- opening and page state ------------------------------------------------------------

bool PdfWindow::slot_pdfOpen(const QByteArray& bytes, const QVector<SignResult>& results)
{
    return ui->viewer->openData(bytes, results, kViewerDpi);
}

void PdfWindow::slot_pdfOpen()
{
    const QVector<SignResult> results = ui->viewer->results();
    signIndex = 0;
    tagCursor = 0;
    hasTags = !results.isEmpty();

    UpdatePageNum();
    UpdatePageButtonStatus();

    ButtonEnable(ui->btnBeginSign, false);
    ButtonEnable(ui->btnBeginFinger, false);
    ButtonEnable(ui->btnConfirm, !hasTags);

    ResetToolbarLayout(size());
    registerButtonRanges();

    if (hasTags) {
        const int kind = results.first().kind;
        if (kind & kSignatureBit)
            ButtonEnable(ui->btnBeginSign, true);
        else if (kind & kFingerprintBit)
            ButtonEnable(ui->btnBeginFinger, true);
    }
    moveOnTimer->stop();
    hideHighlight();
    if (guiding)
        showCurrentTag();
}

void PdfWindow::slot_pdfClosed()
{
    signIndex = 0;
    tagCursor = 0;
}

void PdfWindow::slot_pageNumberChanged(int)
{
    UpdatePageNum();
    UpdatePageButtonStatus();
}

void PdfWindow::UpdatePageNum()
{
    ui->labPageNum->setText(
        QStringLiteral("%1/%2").arg(ui->viewer->currentPage()).arg(ui->viewer->pageImageCount()));
}

void PdfWindow::UpdatePageButtonStatus()
{
    const int page = ui->viewer->currentPage();
    ui->btnPrevPage->setEnabled(page != 1);
    ui->btnNextPage->setEnabled(page != ui->viewer->pageImageCount());
}

void PdfWindow::ButtonEnable(QPushButton* btn, bool b)
{
    if (btn)
        btn->setEnabled(b);
}

void PdfWindow::resetState()
{
    moveOnTimer->stop();
    hideHighlight();
    ui->progressBar->setValue(0);
    ui->labPercent->setText(QStringLiteral("0%"));
    ui->btnPrevPage->setEnabled(false);
    ui->btnNextPage->setEnabled(false);
    ui->btnBeginSign->setEnabled(false);
    ui->btnBeginFinger->setEnabled(false);
    ui->labPageNum->setText(QStringLiteral("0/0"));
}

void PdfWindow::setLoadingVisible(bool visible)
{
    ui->frameLoading->setVisible(visible);
}

// ---- layout ------------------------------------------------------------------------------

void PdfWindow::ResetToolbarLayout(QSize wndSize)
{
    const int w = wndSize.width();
    const int h = wndSize.height();
    ui->frameLoading->move((w - ui->frameLoading->width()) / 2, (h - ui->frameLoading->height()) / 2 - 100);

    ui->widgetTool->resize(w, kToolbarHeight);
    ui->widgetTool->move(0, h - kToolbarHeight);

    // One row of buttons and the page label with equal gaps, centred in the toolbar.
    const int bw = ui->btnCancel->width();
    const int lw = ui->labPageNum->width();
    const int slot = bw + kRowGap;
    const int n = hasTags ? 6 : 4;
    const int x0 = (ui->widgetTool->width() - n * slot - lw) / 2;
    const int afterLabel = x0 + 2 * slot + lw + kRowGap;

    ui->btnCancel->move(x0, kRowTop);
    ui->btnPrevPage->move(x0 + slot, kRowTop);
    ui->labPageNum->move(x0 + 2 * slot, kRowTop);
    ui->btnNextPage->move(afterLabel, kRowTop);

    ui->btnBeginSign->setVisible(hasTags);
    ui->btnBeginFinger->setVisible(hasTags);
    if (hasTags) {
        ui->btnBeginSign->move(afterLabel + slot, kRowTop);
        ui->btnBeginFinger->move(afterLabel + 2 * slot, kRowTop);
        ui->btnConfirm->move(afterLabel + 3 * slot, kRowTop);
    } else {
        ui->btnConfirm->move(afterLabel + slot, kRowTop);
    }
}

void PdfWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QSize size = event->size();
    qDebug() << "resizeEvent,w:" << size.width() << "h:" << size.height();

    ui->viewer->layoutPages();
    ResetToolbarLayout(size);
    if (currentTagHighlight())
        placeHighlight();

    // The two tag buttons sit flush with the right edge, one above the other, the pair
    // raised a little above the vertical centre.
    const int bw = ui->btnPrevSign->width();
    const int bh = ui->btnPrevSign->height();
    const QRect r = rect();
    const int y0 = (r.height() - 2 * bh - kTagButtonGap) / 2 - kTagButtonLift;
    ui->btnPrevSign->move(r.width() - bw, y0);
    ui->btnNextSign->move(r.width() - bw, y0 + bh + kTagButtonGap);

    registerButtonRanges();
}

void PdfWindow::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    registerButtonRanges();
}

// ---- pen ranges and press feedback -------------------------------------------------------

void PdfWindow::registerButtonRanges()
{
    if (!inkCanvas)
        return;
    for (int id = EventCancel; id <= EventNextSign; ++id)
        inkCanvas->removeRange(id);
    for (int id = EventCancel; id <= EventNextSign; ++id) {
        if ((id == EventBeginSign || id == EventBeginFinger) && !hasTags)
            continue;
        // Hidden and disabled buttons are registered as well; the main window checks the
        // enabled state before it acts on a tap.
        const QPushButton* button = buttonOf(id);
        inkCanvas->addRange(id, QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    }
}

bool PdfWindow::isButtonEnabled(int id) const
{
    const QPushButton* button = buttonOf(id);
    return button && button->isEnabled();
}

void PdfWindow::flashButton(int id)
{
    QPushButton* button = buttonOf(id);
    if (!button || !button->isEnabled())
        return;
    button->setEnabled(false);
    QEventLoop loop;
    QTimer::singleShot(kFlashMs, &loop, &QEventLoop::quit);
    loop.exec();
    button->setEnabled(true);
}

// ---- language ----------------------------------------------------------------------------

void PdfWindow::setLanguage(bool english)
{
    this->english = english;
    if (prompt)
        placeHighlight();
    struct Text {
        QPushButton* button;
        const char* english;
        const char* chinese;
        const QString& chineseFont;
    };
    const Text texts[] = {
        {ui->btnCancel, "Cancel", "取消", kFont32},
        {ui->btnPrevPage, "Previous Page", "上一页", kFont32},
        {ui->btnNextPage, "Next Page", "下一页", kFont32},
        {ui->btnBeginSign, "Signature", "签名", kFont32},
        {ui->btnBeginFinger, "Finger", "指纹", kFont32},
        {ui->btnConfirm, "Confirm", "确定", kFont32},
        {ui->btnPrevSign, "Previous Tag", "上一个签名", kFont24},
        {ui->btnNextSign, "Next Tag", "下一个签名", kFont24},
    };
    for (const Text& t : texts) {
        const QString text = english ? QString::fromLatin1(t.english) : QString::fromUtf8(t.chinese);
        t.button->setText(text);
        // A button's own sheet overrides only the size of the window's rule.
        t.button->setStyleSheet(english ? kFont18 : t.chineseFont);
        // A long English text ("Previous Page") gets a smaller size where 18px would spill
        // past its button.
        if (english) {
            t.button->ensurePolished();
            QFont font = t.button->font();
            int px = 18;
            for (; px > 12; --px) {
                font.setPixelSize(px);
                if (QFontMetrics(font).horizontalAdvance(text) <= t.button->width() - 12)
                    break;
            }
            if (px != 18)
                t.button->setStyleSheet(QStringLiteral("QPushButton{font-size:%1px;}").arg(px));
        }
    }
}

// ---- pages and tags ----------------------------------------------------------------------

void PdfWindow::showPrevPage()
{
    ui->viewer->prevPage();
    UpdatePageNum();
    UpdatePageButtonStatus();
}

void PdfWindow::showNextPage()
{
    ui->viewer->nextPage();
    UpdatePageNum();
    UpdatePageButtonStatus();
}

void PdfWindow::showPrevTag()
{
    if (tagCursor > 1)
        --tagCursor;
    showTagAtCursor();
}

void PdfWindow::showNextTag()
{
    if (tagCursor < ui->viewer->results().size())
        ++tagCursor;
    showTagAtCursor();
}

void PdfWindow::showTagAtCursor()
{
    const QVector<SignResult> results = ui->viewer->results();
    if (tagCursor <= 0 || tagCursor > results.size())
        return;
    const SignResult& tag = results.at(tagCursor - 1);
    // The page's top comes to the view's top, then the view moves down into the page to the
    // tag's top; tags are kept in page units, the view scrolls in viewer pixels.
    ui->viewer->gotoPage(tag.page);
    ui->viewer->scrollBy(qRound(tag.area.top() * kViewerDpi / 96.0));
    // A tag beside a page wider than the view: bring its left part into view as well.
    if (ui->viewer->horizontalRange() > 0) {
        if (const QLabel* page = ui->viewer->pageLabel(tag.page)) {
            const int left = page->x() + qRound(tag.area.left() * kViewerDpi / 96.0);
            const int right = page->x() + qRound(tag.area.right() * kViewerDpi / 96.0);
            if (left < 0 || right > ui->viewer->width())
                ui->viewer->scrollHorizontallyBy(left - qMax(0, (ui->viewer->width() - (right - left)) / 2));
        }
    }
    UpdatePageNum();
    UpdatePageButtonStatus();
}

// ---- steps -------------------------------------------------------------------------------

void PdfWindow::enableStepOf(int index)
{
    ButtonEnable(ui->btnBeginSign, false);
    ButtonEnable(ui->btnBeginFinger, false);
    const QVector<SignResult> results = ui->viewer->results();
    if (index >= results.size()) {
        ButtonEnable(ui->btnConfirm, true);
        return;
    }
    const int kind = results.at(index).kind;
    if (kind & kSignatureBit)
        ButtonEnable(ui->btnBeginSign, true);
    else if (kind & kFingerprintBit)
        ButtonEnable(ui->btnBeginFinger, true);
}

void PdfWindow::signatureAccepted(const QImage& image, const PenEvidence& evidence)
{
    const QVector<SignResult> results = ui->viewer->results();
    if (!isVisible() || signIndex < 0 || signIndex >= results.size())
        return;
    ui->viewer->setSignImage(signIndex, image, evidence);
    ButtonEnable(ui->btnBeginSign, false);
    ButtonEnable(ui->btnBeginFinger, false);
    if (results.at(signIndex).kind & kFingerprintBit) {
        // The same tag also wants a fingerprint: it stays in view, its prompt changes.
        ButtonEnable(ui->btnBeginFinger, true);
        if (guiding)
            placeHighlight();
        return;
    }
    ++signIndex;
    // Tag navigation goes on from the tag just done.
    tagCursor = signIndex;
    enableStepOf(signIndex);
    moveOnAfterPause();
}

void PdfWindow::fingerprintAccepted(const QImage& image)
{
    const QVector<SignResult> results = ui->viewer->results();
    if (!isVisible() || signIndex < 0 || signIndex >= results.size())
        return;
    ui->viewer->setFingerImage(signIndex, image);
    ++signIndex;
    tagCursor = signIndex;
    enableStepOf(signIndex);
    moveOnAfterPause();
}

// ---- guiding the signer ------------------------------------------------------------------

void PdfWindow::setGuiding(bool on)
{
    guiding = on;
    if (!on) {
        moveOnTimer->stop();
        hideHighlight();
    }
}

void PdfWindow::moveOnAfterPause()
{
    if (!guiding)
        return;
    // The result just given is seen where it was given before the view moves on; its frame
    // goes so that nothing covers it.
    hideHighlight();
    moveOnTimer->start(resultPauseMs);
}

void PdfWindow::showCurrentTag()
{
    const QVector<SignResult> results = ui->viewer->results();
    if (signIndex < 0 || signIndex >= results.size()) {
        hideHighlight();
        return;
    }
    const SignResult& tag = results.at(signIndex);
    ui->viewer->gotoPage(tag.page);
    QLabel* page = ui->viewer->pageLabel(tag.page);
    double sx = 1.0;
    double sy = 1.0;
    if (page && ui->viewer->pageScale(tag.page, &sx, &sy)) {
        // The tag's middle to the middle of what the signer sees of the document (the
        // toolbar covers the window's bottom).
        const QRect onPage(int(tag.area.x() * 1.5 * sx), int(tag.area.y() * 1.5 * sy),
                           int(tag.area.width() * 1.5 * sx), int(tag.area.height() * 1.5 * sy));
        const QPoint inViewer = page->mapTo(ui->viewer, onPage.center());
        const int seen = qMax(1, qMin(ui->viewer->height(), height() - kToolbarHeight - ui->viewer->y()));
        ui->viewer->scrollBy(inViewer.y() - seen / 2);
        if (ui->viewer->horizontalRange() > 0) {
            const int x = page->mapTo(ui->viewer, onPage.center()).x();
            ui->viewer->scrollHorizontallyBy(x - ui->viewer->width() / 2);
        }
    }
    UpdatePageNum();
    UpdatePageButtonStatus();
    placeHighlight();
}

void PdfWindow::hideHighlight()
{
    if (highlight)
        highlight->hide();
    if (prompt)
        prompt->hide();
}

namespace {
// A frame round the tag being signed; it takes no input.
class TagFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 128, 0), 4));
        painter.setBrush(QColor(255, 160, 0, 40));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
    }
};
}  // namespace

void PdfWindow::placeHighlight()
{
    const QVector<SignResult> results = ui->viewer->results();
    const bool signStep = ui->btnBeginSign->isEnabled();
    const bool fingerStep = ui->btnBeginFinger->isEnabled();
    if (!guiding || signIndex < 0 || signIndex >= results.size() || (!signStep && !fingerStep)) {
        hideHighlight();
        return;
    }
    const SignResult& tag = results.at(signIndex);
    QLabel* page = ui->viewer->pageLabel(tag.page);
    double sx = 1.0;
    double sy = 1.0;
    if (!page || !ui->viewer->pageScale(tag.page, &sx, &sy)) {
        hideHighlight();
        return;
    }
    // On the page's own label, so that the mark moves with the page when it scrolls.
    if (!highlight || highlight->parentWidget() != page) {
        delete highlight;
        delete prompt;
        highlight = new TagFrame(page);
        highlight->setObjectName(QStringLiteral("tagHighlight"));
        highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
        prompt = new QLabel(page);
        prompt->setObjectName(QStringLiteral("labTagPrompt"));
        prompt->setAttribute(Qt::WA_TransparentForMouseEvents);
        prompt->setAlignment(Qt::AlignCenter);
        prompt->setStyleSheet(QStringLiteral("QLabel#labTagPrompt{font: bold 22px \"SimHei\"; color: white;"
                                             "background-color: rgb(255,128,0); border-radius: 4px;"
                                             "padding: 4px 12px;}"));
    }
    const QRect onPage(int(tag.area.x() * 1.5 * sx), int(tag.area.y() * 1.5 * sy), int(tag.area.width() * 1.5 * sx),
                       int(tag.area.height() * 1.5 * sy));
    highlight->setGeometry(onPage.adjusted(-6, -6, 6, 6));
    if (signStep)
        prompt->setText(english ? QStringLiteral("Please sign here") : QString::fromUtf8("请在此签名"));
    else
        prompt->setText(english ? QStringLiteral("Please press your finger") : QString::fromUtf8("请按指纹"));
    prompt->adjustSize();
    // Above the tag where the page has room, else below it.
    int y = highlight->y() - prompt->height() - 4;
    if (y < 0)
        y = highlight->geometry().bottom() + 4;
    const int x = qBound(0, highlight->geometry().center().x() - prompt->width() / 2, qMax(0, page->width() - prompt->width()));
    prompt->move(x, y);
    highlight->show();
    highlight->raise();
    prompt->show();
    prompt->raise();
}

QWidget* PdfWindow::currentTagHighlight() const
{
    return highlight && highlight->isVisible() ? highlight.data() : nullptr;
}

QString PdfWindow::currentTagPrompt() const
{
    return prompt && prompt->isVisible() ? prompt->text() : QString();
}

// ---- pen scrolling -----------------------------------------------------------------------

void PdfWindow::resetPenDrag()
{
    g_drag = PenDrag();
}

void PdfWindow::handlePenPacket(const std::shared_ptr<SSPenDataPacket>& packet)
{
    if (!packet || !inkCanvas)
        return;
    const SSDeviceContext context = inkCanvas->deviceContext();
    // Without the tablet's ranges no position can be mapped.
    if (context.maxX == 0 || context.maxY == 0)
        return;
    const QRect& screen = context.screenRect;
    const double sx = screen.left() + double(packet->x) * screen.width() / double(context.maxX);
    const double sy = screen.top() + double(packet->y) * screen.height() / double(context.maxY);
    const QPoint pos(static_cast<int>(sx), static_cast<int>(sy));

    // Only the document part of the window, above the toolbar, takes drags.
    const QRect documentArea(mapToGlobal(QPoint(0, 0)), QSize(width(), height() - kToolbarHeight));
    if (!documentArea.contains(pos))
        return;

    if (packet->pressure == 0) {
        g_drag = PenDrag();
        return;
    }
    if (g_drag.lastX == 0 && g_drag.lastY == 0) {
        g_drag.lastX = packet->x;
        g_drag.lastY = packet->y;
        return;
    }
    g_drag.accum += static_cast<qint32>(packet->y) - static_cast<qint32>(g_drag.lastY);
    g_drag.accumX += static_cast<qint32>(packet->x) - static_cast<qint32>(g_drag.lastX);
    g_drag.lastX = packet->x;
    g_drag.lastY = packet->y;
    if (std::abs(g_drag.accum) > kDragUnitsPerPixel) {
        // Pen moving down: positive accumulation, negative scroll, the content follows the pen.
        const int n = g_drag.accum / kDragUnitsPerPixel;
        ui->viewer->scrollBy(-n);
        g_drag.accum -= kDragUnitsPerPixel * n;
    }
    // Sideways the same way, where the pages are wider than the view.
    if (std::abs(g_drag.accumX) > kDragUnitsPerPixel) {
        const int n = g_drag.accumX / kDragUnitsPerPixel;
        if (ui->viewer->horizontalRange() > 0)
            ui->viewer->scrollHorizontallyBy(-n);
        g_drag.accumX -= kDragUnitsPerPixel * n;
    }
    UpdatePageNum();
    UpdatePageButtonStatus();
}

// ---- keys, closing and clicks ------------------------------------------------------------

void PdfWindow::keyPressEvent(QKeyEvent* event)
{
    // Only Escape does something; no other key reaches the dialog's defaults.
    if (event->key() == Qt::Key_Escape)
        close();
}

void PdfWindow::closeEvent(QCloseEvent* event)
{
    moveOnTimer->stop();
    hideHighlight();
    ui->viewer->closePdf();
    resetState();
    QDialog::closeEvent(event);
}

void PdfWindow::on_btnPrevPage_clicked()
{
    showPrevPage();
}

void PdfWindow::on_btnNextPage_clicked()
{
    showNextPage();
}

void PdfWindow::on_btnCancel_clicked()
{
    emit windowRCEvent(EventCancel);
}

void PdfWindow::on_btnBeginSign_clicked()
{
    emit windowRCEvent(EventBeginSign);
}

void PdfWindow::on_btnBeginFinger_clicked()
{
    emit windowRCEvent(EventBeginFinger);
}

void PdfWindow::on_btnConfirm_clicked()
{
    emit windowRCEvent(EventConfirm);
}

void PdfWindow::on_btnPrevSign_clicked()
{
    emit windowRCEvent(EventPrevSign);
}

void PdfWindow::on_btnNextSign_clicked()
{
    emit windowRCEvent(EventNextSign);
}
