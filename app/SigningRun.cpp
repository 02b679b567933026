// The signing run: signer windows, event dispatch, packet routing, results and page following.
#include "app/SigningRun.h"

#include "app/DialogPlacement.h"
#include "app/ScreenScale.h"
#include "app/SignerPenInput.h"
#include "common/Logging.h"
#include "common/SignerLanguage.h"
#include "config/SettingConfig.h"
#include "device/SSApplicationManager.h"
#include "device/SSKeyDataPacket.h"
#include "device/SSPenDataPacket.h"
#include "device/SSTablet.h"
#include "device/SimulatedPenDisplay.h"
#include "device/TabletScreen.h"
#include "finger/FingerCaptureWindow.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSound>

namespace {
// The pen display's screen as the display services give it (device pixels) in the window
// coordinates Qt uses on a scaled high-density screen, where the signer's windows go and
// pen positions are compared.
SSDeviceContext inQtPixels(SSDeviceContext context)
{
    context.screenRect = toQtScreenRect(context.screenRect);
    return context;
}

// Centres a dialog on the signer's screen.
void centreOn(QWidget* dialog, const QRect& screen)
{
    if (screen.width() <= 0)
        return;
    dialog->move(screen.left() + (screen.width() - dialog->width()) / 2,
                 screen.top() + (screen.height() - dialog->height()) / 2);
}

constexpr Qt::WindowFlags kSignerDialogFlags =
    Qt::Dialog | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}  // namespace

SigningRun::SigningRun(QWidget* owner, PdfViewer* viewer, SSApplicationManager& devices, Station station)
    : QObject(owner), m_owner(owner), m_viewer(viewer), m_devices(devices), m_station(std::move(station))
{
    // The handwriting dialog's ink canvas is the one table of pen-pressable buttons for all
    // three windows.
    m_sign = new SignWindow(owner);
    m_sign->applyConfig(m_station.settings());
    if (const auto tablet = m_devices.currentTablet())
        m_sign->viewer()->setDeviceContext(inQtPixels(tablet->context()));
    connect(m_sign->viewer(), &SignViewer::rangeClicked, this, &SigningRun::dispatchEvent);
    connect(m_sign, &SignWindow::windowRCEvent, this, &SigningRun::dispatchEvent);

    m_pdf = new PdfWindow(owner);
    m_pdf->inkCanvas = m_sign->viewer();
    // The signer is shown where to sign and what was signed.
    m_pdf->setGuiding(true);
    connect(m_pdf, &PdfWindow::windowRCEvent, this, &SigningRun::dispatchEvent);

    m_finger = new FingerCaptureWindow(owner);
    m_finger->setRangeTarget(m_sign->viewer());
    connect(m_finger, &FingerCaptureWindow::windowRCEvent, this, &SigningRun::dispatchEvent);
    for (QWidget* w : std::initializer_list<QWidget*>{m_sign, m_pdf, m_finger})
        w->installEventFilter(this);
}

SigningRun::~SigningRun()
{
    // The signer windows go with the owner's children; their last hiding is not a run's end.
    for (QWidget* w : std::initializer_list<QWidget*>{m_sign, m_pdf, m_finger})
        w->removeEventFilter(this);
}

bool SigningRun::isRunning() const
{
    return m_pdf->isVisible();
}

bool SigningRun::hasSigningDevice() const
{
    if (SimulatedPenDisplay::isEnabled() || m_station.settings().signDevice == 1)
        return true;
    return bool(m_devices.currentTablet());
}

unsigned char SigningRun::fingerThreshold() const
{
    return static_cast<unsigned char>(qMin(m_station.settings().fingerThreshold, 255u));
}

QVector<SignResult> SigningRun::resultsFromMarks(PdfViewer& viewer)
{
    QVector<SignResult> list;
    const QMap<int, QList<STMarkArea*>> marks = viewer.markAreas();
    for (auto it = marks.constBegin(); it != marks.constEnd(); ++it) {
        const int page = it.key();
        for (const STMarkArea* mark : it.value()) {
            double sx = 1.0;
            double sy = 1.0;
            if (!viewer.pageScale(page, &sx, &sy))
                continue;
            if (sx <= 0)
                sx = 1.0;
            if (sy <= 0)
                sy = 1.0;
            sx *= 1.5;
            sy *= 1.5;
            const QRect g = mark->geometry();
            SignResult r;
            r.page = page;
            r.area = QRect(int(g.x() / sx), int(g.y() / sy), int(g.width() / sx), int(g.height() / sy));
            r.kind = mark->kind() == 2 ? 2 : mark->kind() == 3 ? 3 : 1;
            r.signImage = QImage(r.area.size(), QImage::Format_ARGB32);
            r.signImage.fill(QColor(0, 0, 0, 0));
            r.fingerImage = QImage(r.area.size(), QImage::Format_ARGB32);
            r.fingerImage.fill(QColor(0, 0, 0, 0));
            list.append(r);
        }
    }
    return list;
}

bool SigningRun::start(const QString& documentPath)
{
    // A new run starts clean, also when the operator starts it over a run in progress.
    closeSignerDialogs();
    PdfWindow::resetPenDrag();
    if (m_pdf->isVisible())
        closeDocumentWindow(EndReason::OperatorCancelled);
    m_pdf->viewer()->closePdf();
    const QVector<SignResult> list = resultsFromMarks(*m_viewer);
    if (list.isEmpty() || documentPath.isEmpty())
        return false;
    // The results on the operator's side are replaced by this run's.
    m_unsaved = false;

    const QRect screen = signerScreenRect();
    m_pdf->resize(screen.size());
    m_pdf->move(screen.topLeft());
    m_pdf->setLoadingVisible(false);
    // The signer sees exactly the bytes the operator marked and that will be stamped, even
    // if the file on disk changed since it was opened.
    m_pdf->slot_pdfOpen(m_viewer->fileData(), list);

    const bool english = isEnglishSelected();
    m_pdf->setLanguage(english);
    m_sign->setLanguage(english);
    m_finger->setLanguage(english);

    m_endReason = EndReason::Other;
    m_running = true;
    m_pdf->show();
    m_pdf->registerButtonRanges();

    if (m_station.settings().soundEnabled) {
        // A machine without sound output plays nothing.
        auto* sound = new QSound(QStringLiteral(":/res/audio/sign.wav"), this);
        sound->play();
    }
    qCDebug(lcRun) << "run started:" << list.size() << "marks on" << screen;
    emit started();
    emit progressChanged(marksDone(), markCount());
    return true;
}

void SigningRun::cancelByOperator()
{
    if (m_pdf->isVisible())
        closeDocumentWindow(EndReason::OperatorCancelled);
}

void SigningRun::endWithDocument()
{
    if (m_pdf->isVisible()) {
        m_pdf->viewer()->closePdf();
        closeDocumentWindow(EndReason::DocumentClosed);
    }
    closeSignerDialogs();
    m_unsaved = false;
}

void SigningRun::closeDocumentWindow(EndReason reason)
{
    m_endReason = reason;
    m_pdf->close();  // its close handler closes the signer's document and resets the toolbar
}

void SigningRun::clearResults()
{
    m_viewer->clearResults();
    if (m_pdf->isVisible())
        m_pdf->viewer()->clearResults();
    m_unsaved = false;
}

int SigningRun::marksDone() const
{
    return m_pdf->currentSignIndex();
}

int SigningRun::markCount() const
{
    return m_pdf->viewer()->results().size();
}

// The tablet's own screen when it has one that can be found, otherwise the primary screen.
QRect SigningRun::signerScreenRect() const
{
    // A system pen tablet shows the signer's windows on the screen the settings name; the
    // simulated pen display, when switched on, is the signing device whatever they say.
    const SettingConfig& settings = m_station.settings();
    if (settings.signDevice == 1 && !SimulatedPenDisplay::isEnabled())
        return systemTabletScreen(settings.signScreenName);
    QRect rect;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        rect = primary->geometry();
    if (const auto tablet = m_devices.currentTablet()) {
        QRect found;
        if (findTabletScreen(tablet->context().vendorId, tablet->context().productId, &found))
            rect = toQtScreenRect(found);
    }
    return rect;
}

void SigningRun::tabletChanged(bool arrived)
{
    // A run in progress is neither stopped nor changed; a new tablet's record reaches the
    // ink canvas.
    if (!arrived)
        return;
    if (const auto tablet = m_devices.currentTablet())
        m_sign->viewer()->setDeviceContext(inQtPixels(tablet->context()));
}

// Every waiting device packet, oldest first: pen packets to the ink canvas (ink and taps on
// the registered buttons) and, while no dialog is up, to the signer document window for
// scrolling; the hardware keys of the models that have them act as the handwriting
// dialog's cancel, clear and confirm.
void SigningRun::routePackets()
{
    const bool signShown = m_sign->isVisible();
    const bool fingerShown = m_finger->isVisible();
    const SSApplicationManager::PacketList packets = m_devices.takePackets();
    for (const auto& packet : packets) {
        if (!packet)
            continue;
        if (packet->type == SSDataPacket::Pen) {
            const auto pen = std::static_pointer_cast<SSPenDataPacket>(packet);
            m_sign->viewer()->handlePenPacket(pen);
            if (!signShown && !fingerShown) {
                m_pdf->handlePenPacket(pen);
                if (pen->pressure != 0 && m_station.settings().pageSync)
                    followSignerPage();
            }
        } else if (packet->type == SSDataPacket::Key) {
            const auto key = std::static_pointer_cast<SSKeyDataPacket>(packet);
            const auto tablet = m_devices.currentTablet();
            if (!tablet || !key->pressed)
                continue;
            const QString model = tablet->context().productName.toUpper();
            if ((model.contains(QLatin1String("KT07")) || model.contains(QLatin1String("KT06"))) && key->key >= 1 &&
                key->key <= 3)
                dispatchEvent(key->key);
        }
    }
}

void SigningRun::dispatchEvent(int id)
{
    const bool signShown = m_sign->isVisible();
    const bool fingerShown = m_finger->isVisible();
    const bool pdfShown = m_pdf->isVisible();

    // Only the window in front takes events; the document window's disabled steps none.
    if (id >= 11 && id <= 20 && (signShown || fingerShown || !m_pdf->isButtonEnabled(id)))
        return;
    if (id >= 1 && id <= 10 && !signShown)
        return;
    if (id >= 21 && id <= 30 && !fingerShown)
        return;

    // The feedback lets other events run, among them taps that close or open a window. The
    // action is for the window that was tapped; when any signer window came or went
    // meanwhile, it is no longer on screen as it was, and the action is dropped.
    const quint64 changes = m_windowChanges;
    if (id >= 1 && id <= 9)
        m_sign->flashButton(id);
    else if (id >= 11 && id <= 19)
        m_pdf->flashButton(id);
    else if (id >= 21 && id <= 29)
        m_finger->flashButton(id);
    if (changes != m_windowChanges)
        return;

    switch (id) {
        case 1:
            m_sign->viewer()->clear();
            m_sign->hide();
            break;
        case 2:
            m_sign->viewer()->clear();
            break;
        case 3:
            if (!m_pdf->isVisible()) {
                m_sign->hide();
                break;
            }
            // An empty pad is nothing to confirm: the signer is asked to sign and stays.
            if (!m_sign->viewer()->hasInk()) {
                m_sign->showSignFirstHint();
                break;
            }
            {
                QImage image;
                if (m_sign->viewer()->exportImage(image, 0, 0, true)) {
                    m_pdf->signatureAccepted(image, m_sign->viewer()->penEvidence());
                    takeSignerResults();
                }
            }
            closeSignDialog();
            break;
        case 11:
            m_pdf->viewer()->closePdf();
            m_endReason = EndReason::SignerCancelled;
            m_pdf->hide();
            m_pdf->resetState();
            break;
        case 12:
            m_pdf->showPrevPage();
            break;
        case 13:
            m_pdf->showNextPage();
            break;
        case 14:
            showSignDialog();
            break;
        case 15:
            showFingerDialog();
            break;
        case 16: {
            closeDocumentWindow(EndReason::Finished);
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Penvora"), tr("签名完成，请保存文档！"),
                            QMessageBox::Ok, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
            box.setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));
            box.exec();
            break;
        }
        case 17:
            m_pdf->showPrevTag();
            break;
        case 18:
            m_pdf->showNextTag();
            break;
        case 21:
            m_finger->close();
            break;
        case 22:
            m_finger->stopCapture();
            m_finger->startCapture(fingerThreshold());
            break;
        case 23:
            if (pdfShown) {
                QImage image;
                if (m_finger->capturedImage(image)) {
                    m_finger->close();
                    m_pdf->fingerprintAccepted(image);
                    takeSignerResults();
                }
            }
            break;
        default:
            break;
    }
}

void SigningRun::showSignDialog()
{
    m_sign->setParent(m_pdf, kSignerDialogFlags);
    m_sign->applyConfig(m_station.settings());
    // The pad takes the mark's shape, so that the signature fills the mark.
    const QVector<SignResult> tags = m_pdf->viewer()->results();
    const int index = m_pdf->currentSignIndex();
    if (index >= 0 && index < tags.size())
        m_sign->setInkSize(padSizeForMark(tags.at(index).area.size(), signerScreenRect().size(),
                                          m_sign->currentInkSize()));
    m_sign->viewer()->setPenWidthRange(1, 8);
    m_sign->show();
    m_sign->viewer()->clear();
    if (!(m_sign->windowFlags() & Qt::WindowStaysOnTopHint)) {
        m_sign->setWindowFlags(m_sign->windowFlags() | Qt::WindowStaysOnTopHint);
        m_sign->show();  // changing the flags hides a window
    }
    // The tag being signed stays in sight where the screen has room beside it.
    const QRect screen = signerScreenRect();
    if (screen.width() > 0)
        m_sign->move(placeBesideMark(m_sign->size(), currentTagOnScreen(), screen));
    m_sign->registerButtonRanges();
    const QColor color = m_station.penColor();
    m_sign->viewer()->setPenWidthRange(1, m_station.penWidth());
    m_sign->viewer()->setPenColor(color.red(), color.green(), color.blue());
}

void SigningRun::showFingerDialog()
{
    m_finger->setParent(m_pdf, kSignerDialogFlags);
    m_finger->setAttribute(Qt::WA_TranslucentBackground);
    m_finger->show();
    m_finger->startCapture(fingerThreshold());
    m_finger->registerButtonRanges();
    if (!(m_finger->windowFlags() & Qt::WindowStaysOnTopHint)) {
        m_finger->setWindowFlags(m_finger->windowFlags() | Qt::WindowStaysOnTopHint);
        m_finger->show();
    }
    centreOn(m_finger, signerScreenRect());  // its ranges follow the move
}

void SigningRun::closeSignDialog()
{
    m_sign->viewer()->clear();
    m_sign->hide();
}

void SigningRun::closeSignerDialogs()
{
    closeSignDialog();
    // Closing stops the scan and forgets the print; a capture still on its way is dropped.
    m_finger->stopCapture();
    m_finger->hide();
}

QRect SigningRun::currentTagOnScreen() const
{
    PdfViewer* viewer = m_pdf->viewer();
    const QVector<SignResult> results = viewer->results();
    const int index = m_pdf->currentSignIndex();
    if (index < 0 || index >= results.size())
        return QRect();
    const SignResult& tag = results.at(index);
    QLabel* page = viewer->pageLabel(tag.page);
    double sx = 1.0;
    double sy = 1.0;
    if (!page || !viewer->pageScale(tag.page, &sx, &sy) || !page->isVisible())
        return QRect();
    // Page units to viewer pixels (1.5), then to the page's displayed size.
    const QRect onPage(int(tag.area.x() * 1.5 * sx), int(tag.area.y() * 1.5 * sy), int(tag.area.width() * 1.5 * sx),
                       int(tag.area.height() * 1.5 * sy));
    const QRect global(page->mapToGlobal(onPage.topLeft()), onPage.size());
    // Only what the document area shows counts: the viewer clips its pages, and the toolbar
    // covers the window's bottom.
    const QRect viewerArea(viewer->mapToGlobal(QPoint(0, 0)), viewer->size());
    const QRect windowArea(m_pdf->mapToGlobal(QPoint(0, 0)), QSize(m_pdf->width(), qMax(0, m_pdf->height() - 100)));
    return global.intersected(viewerArea).intersected(windowArea);
}

// The signer's results so far, shown to the operator in the main viewer.
void SigningRun::takeSignerResults()
{
    if (!m_pdf->isVisible())
        return;
    const QVector<SignResult> results = m_pdf->viewer()->results();
    m_viewer->setResults(results);
    for (const SignResult& r : results)
        if (!r.stampImage.isNull())
            m_unsaved = true;
    emit resultsTaken(results);
    emit progressChanged(marksDone(), markCount());
}

void SigningRun::followSignerPage()
{
    if (m_pdf->isVisible())
        m_viewer->setScrollOffset(m_pdf->viewer()->scrollOffset());
}

bool SigningRun::eventFilter(QObject* watched, QEvent* event)
{
    // Only what the program itself shows or hides; the window system's own notices do not
    // change what is on screen for the signer.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !event->spontaneous()) {
        ++m_windowChanges;
        // However the signer's document window goes (cancel, finish, Escape, the document
        // closing), the run is over and the dialogs over it go too.
        if (watched == m_pdf && event->type() == QEvent::Hide) {
            closeSignerDialogs();
            if (m_running) {
                m_running = false;
                const EndReason reason = m_endReason;
                m_endReason = EndReason::Other;
                qCDebug(lcRun) << "run ended:" << int(reason) << "after" << marksDone() << "of" << markCount() << "marks";
                emit ended(reason);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
