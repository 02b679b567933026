// The handwriting dialog: form, layout from the settings record, pen ranges, dragging by
// the title band, press feedback and texts.
#include "signer/SignWindow.h"

#include "ui_SignWindow.h"

#include "common/StyleSheet.h"
#include "config/SettingConfig.h"
#include "signer/SignViewer.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {
const Qt::WindowFlags kWindowFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                     Qt::BypassWindowManagerHint | Qt::FramelessWindowHint |
                                     Qt::WindowStaysOnTopHint;

// Ink area presets by area mode; other modes keep the current size.
bool inkPreset(int mode, QSize& size)
{
    static const QSize presets[] = {{480, 270}, {620, 350}, {800, 450}, {480, 240}, {620, 310}, {800, 400}};
    if (mode < 0 || mode >= int(sizeof presets / sizeof presets[0]))
        return false;
    size = presets[mode];
    return true;
}

// How long the "sign first" note stays on the pad.
constexpr int kHintMs = 1500;
}  // namespace

QSize padSizeForMark(const QSize& markSize, const QSize& screenSize, const QSize& base)
{
    if (markSize.width() <= 0 || markSize.height() <= 0 || base.height() <= 0)
        return base;
    const double aspect = double(markSize.width()) / markSize.height();
    // The dialog adds 20 pixels across and 150 down (title and button bands); it keeps a
    // margin of 20 pixels to the screen's edges. Three 128-pixel buttons need 428 pixels.
    constexpr int kMinWidth = 428;
    const int maxWidth = qMax(kMinWidth, screenSize.width() - 60);
    const int maxHeight = qMax(base.height(), screenSize.height() - 190);
    int height = base.height();
    int width = qRound(height * aspect);
    if (width > maxWidth)
        width = maxWidth;
    if (width < kMinWidth) {
        width = kMinWidth;
        height = qMin(maxHeight, qRound(width / aspect));
    }
    return QSize(width, height);
}

void SignWindow::setInkSize(const QSize& size)
{
    if (size.isEmpty() || size == inkSize)
        return;
    inkSize = size;
    layoutDialog();
}

SignWindow::SignWindow(QWidget* parent) : QDialog(parent), ui(new Ui::SignWindow)
{
    // setupUi also connects the on_<object>_<signal> slots by name.
    ui->setupUi(this);
    setWindowFlags(kWindowFlags);
    inkSize = ui->viewer->size();

    // The note sits over the middle of the pad; it is information only and takes no input.
    hint = new QLabel(ui->frame);
    hint->setObjectName(QStringLiteral("labHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->setStyleSheet(QStringLiteral("QLabel#labHint{font: bold 28px \"SimHei\"; color: rgb(255,255,255);"
                                       "background-color: rgba(60,60,60,210); border-radius: 6px;"
                                       "padding: 12px 28px;}"));
    hint->hide();
    hintTimer = new QTimer(this);
    hintTimer->setSingleShot(true);
    hintTimer->setInterval(kHintMs);
    connect(hintTimer, &QTimer::timeout, hint, &QWidget::hide);
}

SignWindow::~SignWindow()
{
    delete ui;
}

SignViewer* SignWindow::viewer() const
{
    return ui->viewer;
}

void SignWindow::applyConfig(const SettingConfig& config)
{
    signTitleHidden = config.signTitleHidden;
    signTitle = config.signTitle;
    signAreaMode = config.signAreaMode;
    signButtonsHidden = config.signButtonsHidden;

    setWindowTitle(signTitle + QLatin1Char(' '));
    ui->labTitle->setText(signTitle);
    inkPreset(signAreaMode, inkSize);

    ui->labTitle->setVisible(!signTitleHidden);
    for (QPushButton* button : {ui->btnCancel, ui->btnClean, ui->btnConfirm})
        button->setVisible(!signButtonsHidden);

    layoutDialog();

    // Changing the flags of a shown window hides it, and the main window applies the
    // configuration every time it shows the dialog: set them only when they differ and
    // keep the dialog on screen if it was.
    if (windowFlags() != kWindowFlags) {
        const bool wasVisible = isVisible();
        setWindowFlags(kWindowFlags);
        if (wasVisible)
            show();
    }
    setAttribute(Qt::WA_TranslucentBackground);
    const QString sheet = loadStyleSheet(QStringLiteral(":/res/qss/SignWindow-2.qss"));
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void SignWindow::layoutDialog()
{
    const int iw = inkSize.width();
    const int ih = inkSize.height();
    const int t = topBand();
    const int b = bottomBand();

    const QSize dialogSize(iw + 20, ih + t + b);
    if (size() != dialogSize) {
        resize(dialogSize);
        ui->frame->resize(dialogSize);
        ui->labTitle->resize(iw, ui->labTitle->height());
        ui->labTitle->move(10, 10);
    }

    // A new canvas size discards the ink; keep the canvas as it is when the size stays.
    if (ui->viewer->size() != inkSize)
        ui->viewer->resize(inkSize);
    ui->viewer->move(10, t);

    // Hidden buttons stay where they were, so their pen ranges keep their last places.
    if (signButtonsHidden)
        return;
    const int bw = ui->btnClean->width();
    const int bh = ui->btnClean->height();
    const int gap = (width() - 3 * bw) / 4;
    const int y = ih + t + (b - bh) / 2;
    ui->btnCancel->move(gap, y);
    ui->btnClean->move(bw + 2 * gap, y);
    ui->btnConfirm->move(2 * bw + 3 * gap, y);
}

void SignWindow::setLanguage(bool english)
{
    this->english = english;
    ui->btnCancel->setText(english ? QStringLiteral("Cancel") : QString::fromUtf8("取消"));
    ui->btnClean->setText(english ? QStringLiteral("Reset") : QString::fromUtf8("清除"));
    ui->btnConfirm->setText(english ? QStringLiteral("Confirm") : QString::fromUtf8("确定"));
}

void SignWindow::registerButtonRanges()
{
    SignViewer* target = ui->viewer;
    target->removeRange(EventCancel);
    target->removeRange(EventClean);
    target->removeRange(EventConfirm);
    const auto globalRect = [](const QPushButton* button) {
        return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    };
    target->addRange(EventCancel, globalRect(ui->btnCancel));
    target->addRange(EventClean, globalRect(ui->btnClean));
    target->addRange(EventConfirm, globalRect(ui->btnConfirm));
}

QPushButton* SignWindow::buttonFor(int id) const
{
    switch (id) {
        case EventCancel:
            return ui->btnCancel;
        case EventClean:
            return ui->btnClean;
        case EventConfirm:
            return ui->btnConfirm;
        default:
            return nullptr;
    }
}

void SignWindow::flashButton(int id)
{
    QPushButton* button = buttonFor(id);
    if (!button || !button->isEnabled())
        return;
    button->setEnabled(false);
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    button->setEnabled(true);
}

QString SignWindow::hintText() const
{
    return english ? QStringLiteral("Please sign first") : QString::fromUtf8("请先签名");
}

void SignWindow::showSignFirstHint()
{
    hint->setText(hintText());
    hint->adjustSize();
    const QRect pad = ui->viewer->geometry();
    hint->move(pad.left() + (pad.width() - hint->width()) / 2, pad.top() + (pad.height() - hint->height()) / 2);
    hint->raise();
    hint->show();
    hintTimer->start();
}

bool SignWindow::isHintShown() const
{
    return hint->isVisible();
}

void SignWindow::hideEvent(QHideEvent* event)
{
    hintTimer->stop();
    hint->hide();
    QDialog::hideEvent(event);
}

void SignWindow::mousePressEvent(QMouseEvent* event)
{
    // Only the band above the canvas moves the dialog; presses elsewhere (the canvas, the
    // button row) reach here too, since those widgets pass unused presses on.
    if (QRect(0, 0, inkSize.width(), topBand()).contains(event->pos())) {
        dragging = true;
        dragLastGlobal = event->globalPos();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void SignWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    const QPoint global = event->globalPos();
    move(pos() + (global - dragLastGlobal));
    dragLastGlobal = global;
    event->accept();
}

void SignWindow::mouseReleaseEvent(QMouseEvent* event)
{
    dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void SignWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape closes without touching the ink; no other key does anything (in particular
    // Enter does not press a button).
    if (event->key() == Qt::Key_Escape)
        close();
}

void SignWindow::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // The pen finds the buttons by their screen rectangles, so they follow every move.
    registerButtonRanges();
}

void SignWindow::resizeEvent(QResizeEvent*)
{
    // The layout is done by applyConfig alone.
}

void SignWindow::on_btnCancel_clicked()
{
    emit windowRCEvent(EventCancel);
}

void SignWindow::on_btnClean_clicked()
{
    emit windowRCEvent(EventClean);
}

void SignWindow::on_btnConfirm_clicked()
{
    emit windowRCEvent(EventConfirm);
}
