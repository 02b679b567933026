// The language of the operator's window: chosen from the setting or the system's languages,
// and made so by a translator over the Chinese source texts.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// "zh" or "en". A setting of "zh" or "en" forces that language; anything else follows the
// preferred languages (most preferred first, as QLocale::uiLanguages() gives them): the
// first Chinese or English one wins, and Chinese, the program's own, when there is none.
QString operatorLanguage(const QString& setting, const QStringList& preferredLanguages);

// Installs into app the translator for language ("en"; "zh" needs none of the program's own)
// and Qt's own catalogue for that language. The program's translation is compiled into the
// program. False when it is missing, and the window stays Chinese.
bool installOperatorTranslator(QCoreApplication& app, const QString& language);
// Qt's own catalogue (standard buttons, file dialogs) for language ("zh" or "en") from the
// system's Qt translations folder. False when it is not there.
bool installQtTranslator(QCoreApplication& app, const QString& language);
// True while the program's English translation is installed.
bool operatorWindowInEnglish();

// At start-up, after the application object exists: reads the operator's setting through
// the settings loader, chooses the language for the system's and installs its translator.
// Returns the language chosen.
QString setUpOperatorLanguage(QCoreApplication& app);
