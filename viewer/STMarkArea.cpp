// The mark area widget: hover zones, dragging, its context menu and its painting.
#include "viewer/STMarkArea.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QUuid>
#include <QWheelEvent>

#include "common/MarkKind.h"
#include "common/SignerLanguage.h"

namespace {
const QColor kSignatureBadge(160, 67, 150, 255);
const QColor kFingerprintBadge(70, 160, 240, 255);
}  // namespace

STMarkArea::STMarkArea(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(m_minSize);
    setMouseTracking(true);  // hovering chooses the drag mode and the cursor
    m_uuid = QUuid::createUuid().toString();

    m_menu = new QMenu(this);
    m_menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
    // The menu is Chinese in both signer languages: the operator reads it.
    QAction* sign = m_menu->addAction(tr("仅签名"));
    QAction* finger = m_menu->addAction(tr("仅指纹"));
    QAction* both = m_menu->addAction(tr("签名&&指纹"));
    QAction* remove = m_menu->addAction(tr("删除签名区"));
    connect(sign, &QAction::triggered, this, [this] { setKind(MarkKind::Signature); });
    connect(finger, &QAction::triggered, this, [this] { setKind(MarkKind::Fingerprint); });
    connect(both, &QAction::triggered, this, [this] { setKind(MarkKind::SignatureAndFingerprint); });
    connect(remove, &QAction::triggered, this, [this] { emit deleteSelf(m_uuid); });
}

void STMarkArea::setLabel(const QString& text)
{
    m_label = text;
    update();
}

void STMarkArea::setKind(int kind)
{
    m_kind = kind;
    update();
}

void STMarkArea::setMode(DragMode mode, Qt::CursorShape cursor)
{
    if (m_modeLocked)
        return;
    m_mode = mode;
    setCursor(cursor);
}

void STMarkArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_lastGlobalPos = event->globalPos();
    m_modeLocked = true;
}

void STMarkArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        m_modeLocked = false;
        m_mode = DragMode::None;
    } else if (event->button() == Qt::RightButton) {
        m_menu->exec(QCursor::pos());
    }
}

// The zones overlap, so the order of the steps matters: while hovering every matching zone
// sets the mode in turn and the last one wins; while pressed the frozen mode picks the one
// step that acts.
void STMarkArea::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPos();
    const QPoint delta = m_pressed ? global - m_lastGlobalPos : QPoint(0, 0);
    const int dx = delta.x();
    const int dy = delta.y();
    const int x = event->pos().x();
    const int y = event->pos().y();
    const int w = width();
    const int h = height();
    const int mw = m_minSize.width();
    const int mh = m_minSize.height();
    const int x0 = pos().x();
    const int y0 = pos().y();
    auto finish = [&] { m_lastGlobalPos = global; };

    if (x <= 4)
        setMode(DragMode::LeftEdge, Qt::SizeHorCursor);
    if (m_pressed && m_mode == DragMode::LeftEdge) {
        if (w - dx > mw) {
            move(x0 + dx, y0);
            resize(w - dx, h);
        } else {
            move(x0 + w - mw, y0);  // the right edge stays put
            resize(mw, h);
        }
        return finish();
    }

    if (x >= w - 4)
        setMode(DragMode::RightEdge, Qt::SizeHorCursor);
    if (m_pressed && m_mode == DragMode::RightEdge) {
        resize(w + dx > mw ? w + dx : mw, h);
        return finish();
    }

    if (y <= 4)
        setMode(DragMode::TopEdge, Qt::SizeVerCursor);
    if (m_pressed && m_mode == DragMode::TopEdge) {
        if (h - dy > mh) {
            resize(w, h - dy);
            move(x0, y0 + dy);
        } else {
            resize(w, mh);
            move(x0, y0 + h - mh);  // the bottom edge stays put
        }
        return finish();
    }

    if (y >= h - 4)
        setMode(DragMode::BottomEdge, Qt::SizeVerCursor);
    if (m_pressed && m_mode == DragMode::BottomEdge) {
        resize(w, h + dy > mh ? h + dy : mh);
        return finish();
    }

    if (x <= 4 && y <= 4)
        setMode(DragMode::TopCorner, Qt::SizeFDiagCursor);
    if (m_pressed && m_mode == DragMode::TopCorner)
        return;

    if (x >= w - 4 && y >= h - 4)
        setMode(DragMode::BottomRightCorner, Qt::SizeFDiagCursor);
    if (m_pressed && m_mode == DragMode::BottomRightCorner) {
        resize(w + dx > mw ? w + dx : mw, h + dy > mh ? h + dy : mh);
        return finish();
    }

    if (x > w - 4 && y < 4)
        setMode(DragMode::TopCorner, Qt::SizeBDiagCursor);
    if (x < 4 && y > h - 4)
        setMode(DragMode::BottomLeftCorner, Qt::SizeBDiagCursor);
    if (rect().adjusted(5, 5, -5, -5).contains(x, y))
        setMode(DragMode::Move, Qt::SizeAllCursor);
    if (!m_pressed || m_mode != DragMode::Move)
        return;

    // Moving is clamped to the parent (the page); resizing is not.
    const QWidget* page = parentWidget();
    if (!page)
        return;
    QPoint to(qMax(0, x0 + dx), qMax(0, y0 + dy));
    if (to.x() + w > page->rect().right())
        to.setX(page->width() - w);
    if (to.y() + h > page->rect().bottom())
        to.setY(page->height() - h);
    move(to);
    finish();
}

// Turning the wheel over a mark must not scroll the pages underneath. Qt hands a wheel event
// to each widget ignored and passes it on to the parent unless the widget accepts it, so
// doing nothing is not enough: the area accepts it and does nothing else.
void STMarkArea::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void STMarkArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QBrush(Qt::red, Qt::BDiagPattern));

    painter.setPen(QPen(QBrush(m_borderColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));

    const bool english = isEnglishSelected();
    const QString signWord = MarkKind::signatureWord(english);
    const QString fingerWord = MarkKind::fingerprintWord(english);
    const QRect first(0, 0, 40, 24);
    const QRect second(40, 0, 40, 24);
    painter.save();
    painter.setPen(Qt::white);
    auto badge = [&painter](const QRect& r, const QColor& colour, const QString& text) {
        painter.fillRect(r, colour);
        painter.drawText(r, Qt::AlignCenter, text);
    };
    switch (m_kind) {
        case MarkKind::Signature:
            badge(first, kSignatureBadge, signWord);
            break;
        case MarkKind::Fingerprint:
            badge(first, kFingerprintBadge, fingerWord);
            break;
        case MarkKind::SignatureAndFingerprint:
            badge(first, kSignatureBadge, signWord);
            badge(second, kFingerprintBadge, fingerWord);
            break;
        default:
            break;
    }
    painter.restore();

    QFont font(QStringLiteral("SimHei"));
    font.setPointSize(24);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine));
    const QString text = m_label.trimmed().isEmpty() ? MarkKind::markWord(english) : m_label;
    painter.drawText(rect(), Qt::AlignCenter, text);
}
