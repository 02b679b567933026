// Layout checks for dialogs with fixed geometry: every text fits its widget and no text runs
// into a neighbouring widget. Screenshots go to the build tree for looking at.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStringList>
#include <QWidget>

namespace layout {

// The offscreen platform has no theme and falls back to a larger font than a desktop gives;
// use the 9 pt system font of an X11 desktop so that the checks see what an operator sees.
inline void useDesktopFont()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QFont font = QApplication::font();
        font.setPointSize(9);
        QApplication::setFont(font);
    }
}

// Width of a check box's or radio button's indicator, the gap and its text.
inline int indicatorAndText(QAbstractButton* b)
{
    const bool check = qobject_cast<QCheckBox*>(b) != nullptr;
    QStyle* style = b->style();
    const int indicator = style->pixelMetric(
        check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, b);
    const int gap = style->pixelMetric(
        check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
    QString text = b->text();
    text.replace(QLatin1String("&&"), QLatin1String("&"));
    return indicator + gap + b->fontMetrics().horizontalAdvance(text);
}

// The horizontal span the widget's content takes inside the parent (a label's text, a check
// box's indicator and text), or its whole geometry for anything else.
inline QRect contentRect(QWidget* w)
{
    const QRect g = w->geometry();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->wordWrap())
            return g;
        const int text = label->fontMetrics().horizontalAdvance(label->text());
        if (label->alignment() & Qt::AlignRight)
            return QRect(g.right() - text + 1, g.y(), text, g.height());
        if (label->alignment() & Qt::AlignHCenter)
            return QRect(g.center().x() - text / 2, g.y(), text, g.height());
        return QRect(g.x(), g.y(), text, g.height());
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
        return QRect(g.topLeft(),
                     QSize(qMin(indicatorAndText(qobject_cast<QAbstractButton*>(w)), g.width()), g.height()));
    return g;
}

// Problems found among the direct children of page, in words.
inline QStringList problems(QWidget* page)
{
    QStringList found;
    QList<QWidget*> widgets;
    for (QObject* o : page->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isHidden() && !w->inherits("QStackedWidget") && !w->inherits("QTabBar"))
            widgets.append(w);
    }
    for (QWidget* w : widgets) {
        const QString name = w->objectName();
        int needed = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
                found << QStringLiteral("%1: wrapped text needs %2 px high, has %3")
                             .arg(name)
                             .arg(label->heightForWidth(label->width()))
                             .arg(label->height());
            if (!label->wordWrap())
                needed = label->fontMetrics().horizontalAdvance(label->text());
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            needed = indicatorAndText(qobject_cast<QAbstractButton*>(w));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            needed = button->fontMetrics().horizontalAdvance(button->text()) + 8;
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            // Room for the widest value beside the arrows.
            const int arrows = 20;
            needed = spin->fontMetrics().horizontalAdvance(QString::number(spin->maximum())) + arrows + 6;
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                needed = qMax(needed, combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 30);
        }
        // Two pixels of slack: a text's advance counts the last glyph's empty side bearing.
        if (needed > w->width() + 2)
            found << QStringLiteral("%1: needs %2 px wide, has %3").arg(name).arg(needed).arg(w->width());
    }
    for (int i = 0; i < widgets.size(); ++i)
        for (int j = i + 1; j < widgets.size(); ++j)
            if (contentRect(widgets[i]).intersects(contentRect(widgets[j])))
                found << QStringLiteral("%1 runs into %2")
                             .arg(widgets[i]->objectName(), widgets[j]->objectName());
    return found;
}

// Saves a picture of w as <build>/screenshots/<name>.png.
inline void save(QWidget* w, const QString& name)
{
    const QString dir = QStringLiteral(PENVORA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace layout
