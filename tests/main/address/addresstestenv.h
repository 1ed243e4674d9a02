#pragma once
// A main window over a throw-away program directory that is also the data
// directory, with a chosen address file, for the address panel's and the
// editor's tests.

#include "common/settings.h"
#include "common/textcodec.h"
#include "common/textfile.h"
#include "main/address/addresseditor.h"
#include "main/address/addresspanel.h"
#include "main/address/addresslistbox.h"
#include "main/address/fieldbox.h"
#include "main/shell/frmmain.h"
#include "support/programdir.h"

#include <QTest>

#include <memory>

namespace kv::test {

inline QString u8(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

inline QByteArray fixtureBytes(const QString &path)
{
    const auto bytes = readWholeFile(path);
    if (!bytes)
        qFatal("missing fixture %s", qPrintable(path));
    return *bytes;
}

// The address file of the list tests (tests/common/fixtures).
inline QByteArray listFixture()
{
    return fixtureBytes(QStringLiteral(KV_SOURCE_DIR "/tests/common/fixtures/kvadr_list.dat"));
}

// The address file of the editor tests (this folder's fixtures).
inline QByteArray editorFixture()
{
    return fixtureBytes(QStringLiteral(KV_FIXTURE_DIR "/kvadr_editor.dat"));
}

inline QByteArray iniText(const QByteArray &extra = QByteArray())
{
    const QString ini = u8("PATHNUM=0\r\nFONT=ＭＳ ゴシック\r\nFSIZE1=10\r\nSIZE=100\r\nWINSTATE=0\r\n"
                           "LEFT=0\r\nTOP=0\r\nALARM=10\r\n"
                           "FIELDNAME1=携帯メール\r\nFIELDNAME2=Eメール\r\nFIELDNAME3=ホームページ\r\n"
                           "FIELDNAME4=ニックネーム\r\nFIELDNAME5=備考\r\nFIELDOPTION=1\r\nGROUP=111111\r\n"
                           "GROUP1=家族\r\nGROUP2=友人\r\nGROUP3=仕事\r\nGROUP4=取引先\r\nGROUP5=学校\r\n"
                           "GROUP6=その他\r\nADRSKEY=2\r\nTEL=HOME\r\nIMEMODE=1\r\nIME1=OFF\r\nIME2=OFF\r\n"
                           "IME3=OFF\r\nIME4=ON\r\nIME5=ON\r\n");
    return toCp932(ini) + extra; // later lines win
}

// Records of an address file by number, joined.
inline QByteArray records(const QByteArray &file, std::initializer_list<int> numbers)
{
    QByteArray out;
    for (int n : numbers)
        out.append(file.mid(qsizetype(n - 1) * 800, 800));
    return out;
}

struct AddressEnv
{
    // addresses: the bytes of KVADR.DAT; a null array writes no file.
    explicit AddressEnv(const QByteArray &addresses, const QByteArray &iniExtra = QByteArray())
        : dir(iniText(iniExtra))
    {
        if (!addresses.isNull())
            dir.write(QStringLiteral("KVADR.DAT"), addresses);
        settings = ReadSettings(dir.path());
        main = std::make_unique<FRMMAIN>(settings);
        if (!QTest::qWaitForWindowExposed(main.get()))
            qWarning("the main window was not exposed");
        panel = main->panel<AddressPanel>(u"PANELADRS");
        editor = main->panel<AddressEditor>(u"Paneladrsedit");
        list = panel->List1;
    }

    QByteArray file() const { return dir.read(QStringLiteral("KVADR.DAT")); }
    QStringList lines() const { return panel->ListLines(); }
    QList<int> numbers() const
    {
        QList<int> out;
        for (const QString &l : lines())
            out.append(l.mid(40).toInt());
        return out;
    }

    ProgramDir dir;
    Settings settings;
    std::unique_ptr<FRMMAIN> main;
    AddressPanel *panel = nullptr;
    AddressEditor *editor = nullptr;
    AddressListBox *list = nullptr;
};

} // namespace kv::test
