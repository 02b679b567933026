// The fingerprint dialog: form, scanning, the capture thread's hand-over, pen ranges.
#include "finger/FingerCaptureWindow.h"

#include "ui_FingerCaptureWindow.h"

#include "common/StyleSheet.h"
#include "signer/SignViewer.h"

#include <QEventLoop>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

namespace {
const char* const kScanPromptChinese = "请按压手指进行指纹采集";
const char* const kScanPromptEnglish = "Please touch your fingers and start capturing";
const char* const kCapturedPromptChinese = "请点击确定，提交指纹";
const char* const kCapturedPromptEnglish = "Please click Confirm to submit the fingerprint";

constexpr unsigned char kThresholdMin = 30;
constexpr unsigned char kThresholdMax = 90;
}  // namespace

FingerCaptureWindow::FingerCaptureWindow(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::FingerCaptureWindow),
      movie(new QMovie(QStringLiteral(":/res/img/finger_scan_256x300.gif"), QByteArray(), this))
{
    // setupUi also connects the on_<object>_<signal> slots by name.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::BypassWindowManagerHint |
                   Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/qss/FingerWindow.qss")));
    threshold_ = 60;
    // The capture thread emits; the handler runs queued on the GUI thread.
    connect(this, &FingerCaptureWindow::imageCaptured, this, &FingerCaptureWindow::showCaptured);
}

FingerCaptureWindow::~FingerCaptureWindow()
{
    stopCapture();
    delete ui;
    // The scanner's teardown follows as the last member to go.
}

void FingerCaptureWindow::setRangeTarget(SignViewer* target)
{
    rangeTarget = target;
}

void FingerCaptureWindow::startCapture(unsigned char threshold)
{
    stopCapture();
    threshold_ = threshold < kThresholdMin   ? kThresholdMin
                 : threshold > kThresholdMax ? kThresholdMax
                                             : threshold;

    ui->labScan->setMovie(movie);
    movie->start();

    captured.store(0, std::memory_order_release);
    if (!image.isNull())
        image.fill(QColor(0, 0, 0, 0));
    ui->btnConfirm->setEnabled(false);

    // Without the libraries nothing is ever captured: the animation just keeps running.
    if (!scanner.isLoaded())
        return;
    worker.start(
        [this](unsigned char* raw, unsigned char* quality) { return scanner.captureOnce(raw, quality); },
        threshold_, [this](const unsigned char* raw) { acceptCapture(raw); });
}

void FingerCaptureWindow::stopCapture()
{
    worker.stop();
    captured.store(0, std::memory_order_release);
    if (!image.isNull())
        image.fill(QColor(255, 255, 255, 0));
}

void FingerCaptureWindow::acceptCapture(const unsigned char* raw)
{
    image = rawToImage(raw, kFingerRawWidth, kFingerRawHeight);
    captured.store(1, std::memory_order_release);
    emit imageCaptured(image);
}

bool FingerCaptureWindow::capturedImage(QImage& out)
{
    if (!captured.load(std::memory_order_acquire))
        return false;
    out = image.copy();
    return true;
}

QImage FingerCaptureWindow::rawToImage(const unsigned char* raw, int width, int height)
{
    if (!raw || width <= 0 || height <= 0)
        return QImage();
    QImage result(width, height, QImage::Format_RGBA8888);
    result.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = raw + static_cast<size_t>(y) * width;
        uchar* out = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const unsigned char v = in[x];
            out[4 * x] = v;
            if (v != 0)
                out[4 * x + 3] = 255;
        }
    }
    return result;
}

void FingerCaptureWindow::showCaptured(QImage img)
{
    // A capture that a stop or rescan has since discarded arrives late: leave it.
    if (!captured.load(std::memory_order_acquire))
        return;
    ui->btnConfirm->setEnabled(true);
    if (ui->labScan->movie()) {
        movie->stop();
        ui->labScan->setMovie(nullptr);
    }
    // The print's pixels are either opaque or (0, 0, 0, 0), so it is premultiplied already;
    // saying so lets the display conversion be a plain channel swap.
    QImage shown = img;
    shown.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
    ui->labScan->setPixmap(QPixmap::fromImage(shown).scaled(ui->labScan->size(), Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation));
    ui->labTitle->setText(QString::fromUtf8(english ? kCapturedPromptEnglish : kCapturedPromptChinese));
}

void FingerCaptureWindow::registerButtonRanges()
{
    if (!rangeTarget)
        return;
    rangeTarget->removeRange(EventCancel);
    rangeTarget->removeRange(EventRescan);
    rangeTarget->removeRange(EventConfirm);
    const auto globalRect = [](const QPushButton* button) {
        return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    };
    rangeTarget->addRange(EventCancel, globalRect(ui->btnCancel));
    rangeTarget->addRange(EventRescan, globalRect(ui->btnRescan));
    rangeTarget->addRange(EventConfirm, globalRect(ui->btnConfirm));
}

void FingerCaptureWindow::flashButton(int id)
{
    QPushButton* button = nullptr;
    switch (id) {
        case EventCancel:
            button = ui->btnCancel;
            break;
        case EventRescan:
            button = ui->btnRescan;
            break;
        case EventConfirm:
            button = ui->btnConfirm;
            break;
        default:
            return;
    }
    if (!button->isEnabled())
        return;
    button->setEnabled(false);
    // The dialog may be destroyed while the loop runs; the guard is all that is touched after.
    const QPointer<QPushButton> guard(button);
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    if (guard)
        guard->setEnabled(true);
}

void FingerCaptureWindow::setLanguage(bool english)
{
    this->english = english;
    ui->btnCancel->setText(english ? QStringLiteral("Cancel") : QString::fromUtf8("取消"));
    ui->btnRescan->setText(english ? QStringLiteral("Rescan") : QString::fromUtf8("重按"));
    ui->btnConfirm->setText(english ? QStringLiteral("Confirm") : QString::fromUtf8("确定"));
    ui->labTitle->setText(QString::fromUtf8(english ? kScanPromptEnglish : kScanPromptChinese));
}

void FingerCaptureWindow::closeEvent(QCloseEvent* event)
{
    stopCapture();
    QDialog::closeEvent(event);
}

void FingerCaptureWindow::done(int result)
{
    stopCapture();
    QDialog::done(result);
}

void FingerCaptureWindow::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    registerButtonRanges();
}

void FingerCaptureWindow::on_btnCancel_clicked()
{
    emit windowRCEvent(EventCancel);
}

void FingerCaptureWindow::on_btnRescan_clicked()
{
    emit windowRCEvent(EventRescan);
}

void FingerCaptureWindow::on_btnConfirm_clicked()
{
    emit windowRCEvent(EventConfirm);
}
