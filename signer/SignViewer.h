// The ink canvas of the handwriting dialog. Besides the ink it keeps the one table of
// on-screen buttons the tablet pen can press: windows register their buttons' screen
// rectangles under event ids, and a pen tap inside one becomes rangeClicked(id).
#pragma once

#include <QMap>
#include <QRect>
#include <QWidget>

class SignViewer : public QWidget {
    Q_OBJECT

public:
    // A pen-pressable rectangle in global (screen) coordinates.
    struct Range {
        int id = 0;
        QRect rect;
    };

    explicit SignViewer(QWidget* parent = nullptr);

    // Inserts or replaces the entry for id.
    void addRange(int id, QRect globalRect);
    // Removes the entry for id; 0 removes every entry.
    void removeRange(int id);

    QMap<int, Range> ranges;

signals:
    void rangeClicked(int id);
};
