// The password dialog of the station's signing key.
#include "app/SealPasswordDlg.h"

#include "folvex.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a modal password prompt that closes as accepted only once CheckSealKey has opened the
// certificate with the typed text. OK leads to accept(), which either shows the error and keeps
// the dialog running or stores the password for password() to return. Cancel leaves that stored
// value empty.
SealPasswordDlg::SealPasswordDlg(const QString& certificatePath, QWidget* parent)
    : QDialog(parent), m_certificatePath(certificatePath)
{
    setObjectName(QStringLiteral("SealPasswordDlg"));
    setWindowTitle(QStringLiteral("Penvora"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    // Only the file name is shown: "/keys/station.p12" appears as "station.p12".
    m_prompt = new QLabel(
        tr("请输入站点证书“%1”的密码：").arg(QFileInfo(certificatePath).fileName()), this);
    m_prompt->setObjectName(QStringLiteral("labelPrompt"));
    layout->addWidget(m_prompt);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("editPassword"));
    m_edit->setEchoMode(QLineEdit::Password);
    // Keeps the password out of the clipboard and of input method histories.
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_edit);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("labelError"));
    m_error->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    m_error->hide();
    layout->addWidget(m_error);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Changing the text keeps each button's role, so accepted and rejected still fire.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SealPasswordDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SealPasswordDlg::reject);
    layout->addWidget(buttons);
    m_edit->setFocus();
}

SealPasswordDlg::~SealPasswordDlg()
{
    // Covers a cancel with text still typed; the child widgets are deleted only after this body,
    // so m_edit is still valid.
    m_edit->clear();
}

void SealPasswordDlg::accept()
{
    const QByteArray password = m_edit->text().toUtf8();
    // Path and password are encoded as saveSignedCopyFile encodes them for sealing.
    const bool ok = CheckSealKey(QFile::encodeName(m_certificatePath).constData(), password.constData());
    if (!ok) {
        // The check gives a single bool, so the message names both possible causes.
        m_error->setText(tr("密码错误，或证书不能用于签章，请重新输入！"));
        m_error->show();
        m_edit->clear();
        m_edit->setFocus();
        return;
    }
    // Must be copied before the field is cleared.
    m_accepted = m_edit->text();
    m_edit->clear();
    QDialog::accept();
}
