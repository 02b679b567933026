// Start page: "打开PDF文件" and a link to the PDF form configured in the settings. Documents
// are opened only through the main window.
#include "app/STQuickMenuPage.h"

#include "ui_STQuickMenuPage.h"

#include "app/MainWindow.h"
#include "common/StyleSheet.h"
#include "config/DataDir.h"
#include "config/SettingFile.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QMessageBox>

namespace {
void showOpenFailed(QWidget* parent)
{
    QMessageBox::critical(parent, QStringLiteral("Penvora"),
                          QCoreApplication::translate("STQuickMenuPage", "打开PDF文件失败，请检查文件是否有效！"), QMessageBox::Ok);
}
}  // namespace

STQuickMenuPage::STQuickMenuPage(QWidget* parent) : QWidget(parent), ui(new Ui::STQuickMenuPage)
{
    ui->setupUi(this);
    // Lets the style sheet paint the page's own white background.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/qss/QuickMenuPage.qss")));

    auto* shadow = new QGraphicsDropShadowEffect(ui->btnOpenPdf);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(100, 100, 100, 80));
    shadow->setBlurRadius(10);
    ui->btnOpenPdf->setGraphicsEffect(shadow);

    SettingConfig record;
    if (!readSettingFile(dataDir() + QStringLiteral("/setting.xml"), record)) {
        ui->labelQuickTemplatePath->hide();
        return;
    }
    // The path is shown as text, never interpreted as markup; the link opens the stored path.
    m_templatePath = record.pdfTemplate;
    ui->labelQuickTemplatePath->setText(
        QStringLiteral("<a style=\"color:#1080F0;text-decoration:none\" href=\"template\">%1</a>")
            .arg(m_templatePath.toHtmlEscaped()));
    ui->labelQuickTemplatePath->setContextMenuPolicy(Qt::NoContextMenu);
    connect(ui->labelQuickTemplatePath, &QLabel::linkActivated, this, &STQuickMenuPage::openTemplateLink);
}

STQuickMenuPage::~STQuickMenuPage()
{
    delete ui;
}

void STQuickMenuPage::on_btnClose_clicked()
{
    close();
}

void STQuickMenuPage::on_btnOpenPdf_clicked()
{
    MainWindow* window = MainWindow::instance();
    if (!window)
        return;
    bool cancelled = false;
    if (window->openDocument(QString(), cancelled))
        hide();
    else if (!cancelled)
        showOpenFailed(this);
}

void STQuickMenuPage::openTemplateLink()
{
    MainWindow* window = MainWindow::instance();
    if (!window)
        return;
    bool cancelled = false;
    if (!window->openDocument(m_templatePath, cancelled))
        showOpenFailed(this);
}
