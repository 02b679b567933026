// The version and build number compiled into the program.
#include "common/ProgramVersion.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#ifndef PENVORA_VERSION
#define PENVORA_VERSION "0"
#endif

QString programVersion()
{
    return QStringLiteral(PENVORA_VERSION);
}

int programVersionPart(int index)
{
    return programVersion().split(QLatin1Char('.')).value(index).toInt();
}

QString buildNumberFromCompilerDate(const char* date)
{
    // Month names are English whatever the locale; days below 10 come with a space.
    const QString text = QString::fromLatin1(date).simplified();
    const QDate parsed = QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
    return parsed.isValid() ? parsed.toString(QStringLiteral("yyMMdd")) : QString();
}

QString programBuildNumber()
{
    // This file is compiled in every build of the program that changes it; the compiler's
    // date honours SOURCE_DATE_EPOCH for reproducible builds.
    return buildNumberFromCompilerDate(__DATE__);
}
