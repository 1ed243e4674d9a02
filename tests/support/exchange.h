#pragma once
// What the vCard and iCalendar tests and the exchange benchmark share: the
// shipped groups and field titles, and the independent readers from
// Debian (python3-vobject, python3-icalendar) run on a file.

#include "common/vcard.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kv::test {

// The group names and user-field titles of the shipped KV.INI.
inline VCardContext shippedVCardContext()
{
    VCardContext c;
    c.groupNames = {QStringLiteral("家族"),   QStringLiteral("友人"), QStringLiteral("仕事"),
                    QStringLiteral("取引先"), QStringLiteral("学校"), QStringLiteral("その他")};
    c.fieldTitles = {QStringLiteral("携帯メール"), QStringLiteral("Eメール"), QStringLiteral("ホームページ"),
                     QStringLiteral("ニックネーム"), QStringLiteral("備考")};
    c.currentYear = 2026;
    return c;
}

// Runs a Python script with Debian's interpreter (where python3-vobject
// and python3-icalendar live) and returns what it printed.
inline QString runPython(const QString &script, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("python3: %s", p.readAllStandardError().constData());
        return QStringLiteral("<python failed>");
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace kv::test
