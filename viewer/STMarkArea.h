// A mark area: the operator's marking of one place on a page where the signer signs, gives a
// fingerprint or both. A small widget laid over a page image; it is moved by dragging its
// inside or with the arrow keys, resized by its edges and corners, retyped from its menu and
// deleted from its menu or with Delete.
#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QMenu;

class STMarkArea : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(int kind READ kind WRITE setKind)
    Q_PROPERTY(QString uuid READ uuid)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)

public:
    // What a drag does; hovering chooses it, a left press freezes it.
    enum class DragMode {
        None,
        LeftEdge,
        RightEdge,
        TopEdge,
        BottomEdge,
        TopLeftCorner,      // moves the left and top edges
        TopRightCorner,     // moves the right and top edges
        BottomRightCorner,  // moves the right and bottom edges
        BottomLeftCorner,   // moves the left and bottom edges
        Move,
    };
    Q_ENUM(DragMode)

    explicit STMarkArea(QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& text);
    int kind() const { return m_kind; }
    void setKind(int kind);
    QString uuid() const { return m_uuid; }
    // A name the mark brought with it (a signature field's name, a tag's label), shown small
    // under the label; numbering the marks again keeps it.
    QString caption() const { return m_caption; }
    void setCaption(const QString& text);

    DragMode mode() const { return m_mode; }
    bool isPressed() const { return m_pressed; }
    bool isModeLocked() const { return m_modeLocked; }
    QMenu* contextMenu() const { return m_menu; }

    // Pixels of the page per PDF point: an arrow key moves the area by one point, ten with
    // Shift.
    double pixelsPerPoint() const { return m_pixelsPerPoint; }
    void setPixelsPerPoint(double pixels);

signals:
    // The area asks its owner to delete it.
    void deleteSelf(QString uuid);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Changes the mode and the cursor unless a press froze them.
    void setMode(DragMode mode, Qt::CursorShape cursor);
    // Moves to the top-left corner to, kept inside the page.
    void moveWithinPage(QPoint to);

    QString m_label;
    QString m_caption;
    bool m_pressed = false;
    bool m_modeLocked = false;
    DragMode m_mode = DragMode::None;
    QColor m_borderColor{210, 0, 0};
    QPoint m_lastGlobalPos{0, 0};
    QSize m_minSize{128, 64};
    QString m_uuid;
    int m_kind = 3;
    QMenu* m_menu = nullptr;
    double m_pixelsPerPoint = 2.0;  // pages are shown at 144 dpi
};
