// The start page shown in the empty operator window: open a PDF, or the configured PDF form.
#pragma once

#include <QWidget>

namespace Ui {
class STQuickMenuPage;
}

class STQuickMenuPage : public QWidget {
    Q_OBJECT

public:
    explicit STQuickMenuPage(QWidget* parent);
    ~STQuickMenuPage() override;

    // The form path the link opens (as read from setting.xml when the page was built).
    QString templatePath() const { return m_templatePath; }

private slots:
    void on_btnClose_clicked();
    void on_btnOpenPdf_clicked();

private:
    // Opens the form the link shows (connected to the link label's linkActivated).
    void openTemplateLink();

    Ui::STQuickMenuPage* ui;
    QString m_templatePath;
};
