// Chooses and installs the operator window's language.
#include "app/Translations.h"

#include "common/Logging.h"
#include "config/SettingConfig.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

static void initTranslationResources()
{
    // The .qm files live in a static library; naming its initialiser keeps it linked.
    Q_INIT_RESOURCE(penvora_translations);
}

QString operatorLanguage(const QString& setting, const QStringList& preferredLanguages)
{
    const QString forced = setting.trimmed().toLower();
    if (forced == QLatin1String("zh") || forced == QLatin1String("en"))
        return forced;
    for (const QString& tag : preferredLanguages) {
        // "en-GB", "zh_CN", "zh-Hant-TW": the language is the part before the first separator.
        const QString language = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (language == QLatin1String("zh") || language == QLatin1String("en"))
            return language;
    }
    return QStringLiteral("zh");
}

namespace {
const char* const kOwnTranslatorName = "penvora_operator_translator";
}  // namespace

bool installQtTranslator(QCoreApplication& app, const QString& language)
{
    // Qt's own catalogue of the system's Qt (Debian: qttranslations5-l10n), for the texts of
    // the standard buttons and dialogs.
    const QString catalogue = language == QLatin1String("zh") ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qtbase_") + language;
    auto* translator = new QTranslator(&app);
    // Where Qt keeps it; a program deployed with its own Qt has them beside itself.
    if (!translator->load(catalogue, QLibraryInfo::location(QLibraryInfo::TranslationsPath)) &&
        !translator->load(catalogue, QCoreApplication::applicationDirPath() + QStringLiteral("/translations"))) {
        qCWarning(lcApp) << "Qt's own translation" << catalogue << "not found";
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

bool installOperatorTranslator(QCoreApplication& app, const QString& language)
{
    // Without Qt's catalogue the standard buttons stay English; the window itself still works.
    installQtTranslator(app, language);
    if (language == QLatin1String("zh"))
        return true;
    initTranslationResources();
    // One translator for the life of the program, owned by the application object.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/translations/penvora_%1.qm").arg(language))) {
        delete translator;
        return false;
    }
    translator->setObjectName(QString::fromLatin1(kOwnTranslatorName));
    app.installTranslator(translator);
    return true;
}

bool operatorWindowInEnglish()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->findChild<QTranslator*>(QString::fromLatin1(kOwnTranslatorName), Qt::FindDirectChildrenOnly);
}

QString setUpOperatorLanguage(QCoreApplication& app)
{
    SettingConfig settings;
    loadSettingsForUse(settings);
    QString language = operatorLanguage(settings.uiLanguage, QLocale::system().uiLanguages());
    if (!installOperatorTranslator(app, language))
        language = QStringLiteral("zh");
    return language;
}
