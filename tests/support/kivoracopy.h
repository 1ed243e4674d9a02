#pragma once
// A copy of kivora in a folder of a test's own, with the exchange module
// (the sync and iCalendar) beside it, where the program looks for it.

#include "exchange/loader.h"

#include <QFile>
#include <QFileInfo>

namespace kv::test {

// Copies the executable kivora to exe and the module from kivora's
// folder beside it; true when both are there.
inline bool copyKivora(const QString &kivora, const QString &exe)
{
    const QString name = QString::fromLatin1(kExchangeModuleFile);
    const QString module = QFileInfo(kivora).absolutePath() + QLatin1Char('/') + name;
    const QString beside = QFileInfo(exe).absolutePath() + QLatin1Char('/') + name;
    return (QFile::exists(exe) || QFile::copy(kivora, exe)) && (QFile::exists(beside) || QFile::copy(module, beside));
}

} // namespace kv::test
