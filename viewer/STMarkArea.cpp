// The mark area widget: hover zones, dragging, its context menu and its painting.
#include "viewer/STMarkArea.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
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
    // A click selects the area for the keyboard: arrows move it, Delete removes it.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tr("拖动内部移动签名区，拖动边缘或四角调整大小\n"
                  "方向键移动 1 磅，按住 Shift 移动 10 磅；Delete 删除\n"
                  "右键选择签名、指纹或两者"));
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

void STMarkArea::setCaption(const QString& text)
{
    m_caption = text;
    update();
}

void STMarkArea::setKind(int kind)
{
    m_kind = kind;
    update();
}

void STMarkArea::setPixelsPerPoint(double pixels)
{
    if (pixels > 0)
        m_pixelsPerPoint = pixels;
}

void STMarkArea::setMinimumMarkSize(const QSize& size)
{
    m_minSize = size.expandedTo(QSize(8, 8));
    setMinimumSize(m_minSize);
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

    // The geometry after moving one edge by the pointer's travel, never smaller than the
    // minimum size; the opposite edge stays put.
    QRect g = geometry();
    auto dragLeft = [&] {
        if (w - dx > mw)
            g.setLeft(x0 + dx);
        else
            g.setLeft(x0 + w - mw);
    };
    auto dragRight = [&] { g.setWidth(w + dx > mw ? w + dx : mw); };
    auto dragTop = [&] {
        if (h - dy > mh)
            g.setTop(y0 + dy);
        else
            g.setTop(y0 + h - mh);
    };
    auto dragBottom = [&] { g.setHeight(h + dy > mh ? h + dy : mh); };
    auto apply = [&] {
        setGeometry(g);
        finish();
    };

    if (x <= 4)
        setMode(DragMode::LeftEdge, Qt::SizeHorCursor);
    if (m_pressed && m_mode == DragMode::LeftEdge) {
        dragLeft();
        return apply();
    }

    if (x >= w - 4)
        setMode(DragMode::RightEdge, Qt::SizeHorCursor);
    if (m_pressed && m_mode == DragMode::RightEdge) {
        dragRight();
        return apply();
    }

    if (y <= 4)
        setMode(DragMode::TopEdge, Qt::SizeVerCursor);
    if (m_pressed && m_mode == DragMode::TopEdge) {
        dragTop();
        return apply();
    }

    if (y >= h - 4)
        setMode(DragMode::BottomEdge, Qt::SizeVerCursor);
    if (m_pressed && m_mode == DragMode::BottomEdge) {
        dragBottom();
        return apply();
    }

    if (x <= 4 && y <= 4)
        setMode(DragMode::TopLeftCorner, Qt::SizeFDiagCursor);
    if (m_pressed && m_mode == DragMode::TopLeftCorner) {
        dragLeft();
        dragTop();
        return apply();
    }

    if (x >= w - 4 && y >= h - 4)
        setMode(DragMode::BottomRightCorner, Qt::SizeFDiagCursor);
    if (m_pressed && m_mode == DragMode::BottomRightCorner) {
        dragRight();
        dragBottom();
        return apply();
    }

    if (x > w - 4 && y < 4)
        setMode(DragMode::TopRightCorner, Qt::SizeBDiagCursor);
    if (m_pressed && m_mode == DragMode::TopRightCorner) {
        dragRight();
        dragTop();
        return apply();
    }
    if (x < 4 && y > h - 4)
        setMode(DragMode::BottomLeftCorner, Qt::SizeBDiagCursor);
    if (m_pressed && m_mode == DragMode::BottomLeftCorner) {
        dragLeft();
        dragBottom();
        return apply();
    }
    if (rect().adjusted(5, 5, -5, -5).contains(x, y))
        setMode(DragMode::Move, Qt::SizeAllCursor);
    if (!m_pressed || m_mode != DragMode::Move)
        return;

    moveWithinPage(QPoint(x0 + dx, y0 + dy));
    finish();
}

// Moving is clamped to the parent (the page); resizing is not.
void STMarkArea::moveWithinPage(QPoint to)
{
    const QWidget* page = parentWidget();
    if (!page)
        return;
    const int w = width();
    const int h = height();
    to = QPoint(qMax(0, to.x()), qMax(0, to.y()));
    if (to.x() + w > page->rect().right())
        to.setX(page->width() - w);
    if (to.y() + h > page->rect().bottom())
        to.setY(page->height() - h);
    move(to);
}

void STMarkArea::keyPressEvent(QKeyEvent* event)
{
    const int step = qMax(1, qRound(m_pixelsPerPoint * ((event->modifiers() & Qt::ShiftModifier) ? 10 : 1)));
    QPoint by;
    switch (event->key()) {
        case Qt::Key_Left:
            by = QPoint(-step, 0);
            break;
        case Qt::Key_Right:
            by = QPoint(step, 0);
            break;
        case Qt::Key_Up:
            by = QPoint(0, -step);
            break;
        case Qt::Key_Down:
            by = QPoint(0, step);
            break;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            event->accept();
            emit deleteSelf(m_uuid);
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
    moveWithinPage(pos() + by);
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
    const QString text = m_label.trimmed().isEmpty() ? MarkKind::markWord(english) : m_label;
    // A narrow mark (a small field of the document, say) gets its label smaller rather than cut.
    const int room = width() - 8;
    const int wide = QFontMetrics(font).horizontalAdvance(text);
    if (wide > room && room > 0)
        font.setPointSizeF(qMax(8.0, 24.0 * room / wide));
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine));
    painter.drawText(rect(), Qt::AlignCenter, text);

    if (!m_caption.trimmed().isEmpty()) {
        QFont small(QStringLiteral("SimHei"));
        small.setPointSize(10);
        painter.setFont(small);
        const QRect bottom = rect().adjusted(4, 0, -4, -3);
        painter.drawText(bottom, Qt::AlignHCenter | Qt::AlignBottom,
                         painter.fontMetrics().elidedText(m_caption, Qt::ElideRight, bottom.width()));
    }
}
