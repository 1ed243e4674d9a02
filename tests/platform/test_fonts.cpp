// The Windows font names of the layouts resolve to installed fonts of the
// same kind.
#include "platform/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

using namespace kv;

namespace {
// True where the font database lists Japanese among the family's writing systems. A family the
// database does not know has an empty list, so it counts as not Japanese.
bool writesJapanese(const QString &family)
{
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
}
} // namespace

// The slots share the substitutions that initTestCase() installs for the whole process, and QtTest
// runs them in the order declared. A name goes through DesignFont(), and QFontInfo then tells
// which installed family Qt matched. The slot that adds a font at run time comes last, so the
// others see the database without it.
class TestFonts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void japaneseNamesResolveToJapaneseFonts_data();
    void japaneseNamesResolveToJapaneseFonts();
    void msGothicKeepsColumns();
    void westernNamesResolveToTheirKind_data();
    void westernNamesResolveToTheirKind();
    void designFontKeepsTheNameAsWritten();
    void japaneseInWesternFontUsesJapaneseGlyphs();
    void fontListOffersTheWindowsNames();
    void namesResolveAfterTheDatabaseIsBuiltAnew();
};

void TestFonts::initTestCase()
{
    InstallFontSubstitutions();
    InstallFontSubstitutions(); // a second call changes nothing
}

void TestFonts::japaneseNamesResolveToJapaneseFonts_data()
{
    // Three rows spell the name with full-width ＭＳ, two with ASCII letters; a lookup that knows
    // one spelling alone fails the other rows.
    QTest::addColumn<QString>("name");
    QTest::addRow("ＭＳ ゴシック") << QStringLiteral("ＭＳ ゴシック");
    QTest::addRow("ＭＳ Ｐゴシック") << QStringLiteral("ＭＳ Ｐゴシック");
    QTest::addRow("MS Gothic") << QStringLiteral("MS Gothic");
    QTest::addRow("MS PGothic") << QStringLiteral("MS PGothic");
    QTest::addRow("ＭＳ 明朝") << QStringLiteral("ＭＳ 明朝");
}

void TestFonts::japaneseNamesResolveToJapaneseFonts()
{
    QFETCH(QString, name);
    const QFont f = DesignFont(name, 9);
    // QFont::family() would give back the name asked for; QFontInfo gives the family really
    // matched.
    const QString family = QFontInfo(f).family();
    QVERIFY2(writesJapanese(family), qPrintable(name + QStringLiteral(" -> ") + family));
    QCOMPARE(ResolvedFontFamily(name), family);
}

void TestFonts::msGothicKeepsColumns()
{
    // Lists laid out in ＭＳ ゴシック line up by character count: a
    // full-width character is as wide as two half-width ones.
    const QFontMetrics fm(DesignFont(QStringLiteral("ＭＳ ゴシック"), 9));
    // W is much wider than a or b in a proportional font, so equal widths show a fixed pitch.
    QCOMPARE(fm.horizontalAdvance(QStringLiteral("ab")), fm.horizontalAdvance(QStringLiteral("WW")));
    QCOMPARE(fm.horizontalAdvance(QStringLiteral("山")), fm.horizontalAdvance(QStringLiteral("1i")));
}

void TestFonts::westernNamesResolveToTheirKind_data()
{
    // Either family of a list will do, since which one is found depends on the fonts installed.
    // ARIAL has the same list as Arial: case must not matter.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("acceptable");
    QTest::addRow("Times New Roman") << QStringLiteral("Times New Roman")
                                     << QStringList{QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")};
    QTest::addRow("Arial") << QStringLiteral("Arial")
                           << QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    QTest::addRow("ARIAL") << QStringLiteral("ARIAL")
                           << QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    QTest::addRow("MS Sans Serif") << QStringLiteral("MS Sans Serif")
                                   << QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    QTest::addRow("Small Fonts") << QStringLiteral("Small Fonts")
                                 << QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    QTest::addRow("MS Serif") << QStringLiteral("MS Serif")
                              << QStringList{QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")};
}

void TestFonts::westernNamesResolveToTheirKind()
{
    QFETCH(QString, name);
    QFETCH(QStringList, acceptable);
    const QString family = QFontInfo(DesignFont(name, 9)).family();
    QVERIFY2(acceptable.contains(family), qPrintable(name + QStringLiteral(" -> ") + family));
}

void TestFonts::designFontKeepsTheNameAsWritten()
{
    const QFont f = DesignFont(QStringLiteral("ＭＳ ゴシック"), 9.75, true);
    // The name asked for stays in the font; the substitute shows only in QFontInfo.
    QCOMPARE(f.family(), QStringLiteral("ＭＳ ゴシック"));
    QCOMPARE(f.pointSizeF(), 9.75);
    QVERIFY(f.bold());
    QVERIFY(!DesignFont(QStringLiteral("Arial"), 10).bold());
}

void TestFonts::japaneseInWesternFontUsesJapaneseGlyphs()
{
    // A Times New Roman caption holding kanji still draws them.
    const QFontMetrics fm(DesignFont(QStringLiteral("Times New Roman"), 12));
    QVERIFY(fm.inFontUcs4(U'9'));
    QVERIFY(fm.horizontalAdvance(QStringLiteral("祝日")) > fm.horizontalAdvance(QStringLiteral("9")));
    // Qt tries the families in order for each character: the Latin name leads, and the kanji it
    // lacks come from the Japanese family at the end.
    const QStringList families = DesignFont(QStringLiteral("Times New Roman"), 12).families();
    QCOMPARE(families.first(), QStringLiteral("Times New Roman"));
    QVERIFY(writesJapanese(families.last()));
}

void TestFonts::fontListOffersTheWindowsNames()
{
    const QStringList list = InstalledFontFamilies();
    QVERIFY(list.contains(QStringLiteral("ＭＳ ゴシック")));
    QVERIFY(list.contains(QStringLiteral("Times New Roman")));
    QVERIFY(list.contains(QStringLiteral("DejaVu Sans")));
    QVERIFY(!list.contains(QStringLiteral("ARIAL"))); // one spelling of each
    QCOMPARE(list.count(QStringLiteral("Arial")), 1);
    // Strictly less, ignoring case: the list is sorted, and two spellings such as Arial and ARIAL
    // side by side would compare as 0 and fail.
    for (int i = 1; i < list.size(); ++i)
        QVERIFY(list.at(i - 1).compare(list.at(i), Qt::CaseInsensitive) < 0);
}

void TestFonts::namesResolveAfterTheDatabaseIsBuiltAnew()
{
    // A font added while the program runs makes Qt build its font database
    // anew: the Windows names resolve as before, to the same faces.
    const QStringList names{QStringLiteral("ＭＳ ゴシック"), QStringLiteral("ＭＳ Ｐゴシック"),
                            QStringLiteral("Times New Roman"), QStringLiteral("Small Fonts")};
    // before and after are filled in the order of names, so comparing the lists compares each
    // name's family on either side of the change.
    QStringList before;
    for (const QString &name : names)
        before << QFontInfo(DesignFont(name, 9)).family();
    // entryList() gives bare file names, so the folder is put in front again below. A missing
    // folder gives an empty list, caught by the next check.
    const QStringList fonts = QDir(QStringLiteral("/usr/share/fonts/truetype/dejavu"))
                                  .entryList({QStringLiteral("DejaVuSans.ttf")}, QDir::Files);
    QVERIFY2(!fonts.isEmpty(), "DejaVu Sans is not installed (fonts-dejavu-core)");
    // addApplicationFont() gives -1 on failure; id is also what removes the font at the end.
    const int id
        = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + fonts.first());
    QVERIFY(id >= 0);
    QStringList after;
    for (const QString &name : names)
        after << QFontInfo(DesignFont(name, 9)).family();
    QCOMPARE(after, before);
    QVERIFY(writesJapanese(after.first()));
    QVERIFY(QFontDatabase::removeApplicationFont(id));
}

QTEST_MAIN(TestFonts)
#include "test_fonts.moc"
