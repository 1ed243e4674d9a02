#include "platform/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QGuiApplication>

#include <algorithm>
#include <dlfcn.h>

namespace kv {

namespace {

struct Substitution
{
    QStringList names; // the Windows names, as written
    QStringList candidates; // installed families to try, best first
};

QStringList japaneseGothicFixed()
{
    // MS Gothic is fixed pitch (Latin half the width of kana); the mono
    // CJK faces keep columns of text aligned the same way.
    return {QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic"),
            QStringLiteral("TakaoGothic"),           QStringLiteral("VL Gothic"),
            QStringLiteral("Noto Sans CJK JP"),      QStringLiteral("IPAexGothic"),
            QStringLiteral("Source Han Sans JP")};
}

QStringList japaneseGothicProportional()
{
    return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
            QStringLiteral("IPAexGothic"),      QStringLiteral("TakaoPGothic"),
            QStringLiteral("VL PGothic"),       QStringLiteral("Source Han Sans JP"),
            QStringLiteral("IPAGothic"),        QStringLiteral("Noto Sans Mono CJK JP")};
}

QStringList japaneseMincho()
{
    return {QStringLiteral("Noto Serif CJK JP"), QStringLiteral("IPAMincho"),   QStringLiteral("IPAPMincho"),
            QStringLiteral("IPAexMincho"),       QStringLiteral("TakaoMincho"), QStringLiteral("Source Han Serif JP")};
}

QList<Substitution> substitutionTable()
{
    const QStringList sans
        = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("FreeSans")};
    const QStringList serif
        = {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif"), QStringLiteral("FreeSerif")};
    const QStringList mono
        = {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("FreeMono")};
    const QStringList dialog = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    const QStringList dialogSerif = {QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")};
    return {
        {{QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"), QStringLiteral("ＭＳゴシック")},
         japaneseGothicFixed()},
        {{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("ＭＳＰゴシック"),
          QStringLiteral("MS UI Gothic"), QStringLiteral("メイリオ"), QStringLiteral("Meiryo"),
          QStringLiteral("Meiryo UI")},
         japaneseGothicProportional()},
        {{QStringLiteral("ＭＳ 明朝"), QStringLiteral("MS Mincho"), QStringLiteral("ＭＳ Ｐ明朝"),
          QStringLiteral("MS PMincho")},
         japaneseMincho()},
        {{QStringLiteral("Times New Roman")}, serif},
        {{QStringLiteral("Arial"), QStringLiteral("ARIAL")}, sans},
        {{QStringLiteral("Courier New")}, mono},
        {{QStringLiteral("MS Sans Serif"), QStringLiteral("Small Fonts"), QStringLiteral("System")}, dialog},
        {{QStringLiteral("MS Serif")}, dialogSerif},
    };
}

// Families installed here, compared without regard to letter case.
QStringList installedOf(const QStringList &candidates, const QStringList &installed)
{
    // Keeps the order of the candidates, so the first entry of the result is the best installed
    // one. The result is empty when none is installed.
    QStringList out;
    for (const QString &c : candidates) {
        if (installed.contains(c, Qt::CaseInsensitive))
            out << c;
    }
    return out;
}

// The families installed here, asked of the font database once per
// process: the substitutions and the Japanese fallback are chosen from the
// same answer.
const QStringList &installedFamilies()
{
    static const QStringList families = QFontDatabase::families();
    return families;
}

QString japaneseFallback()
{
    static const QString family = [] {
        const QStringList found = installedOf(japaneseGothicProportional(), installedFamilies());
        return found.isEmpty() ? QString() : found.first();
    }();
    return family;
}

// The family list of each name the layouts use, made once: every font of
// one name then carries the same list, and Qt finds its fonts for it in its
// own cache.
QStringList designFamilies(const QString &family)
{
    static QMutex mutex;
    static QHash<QString, QStringList> lists;
    const QMutexLocker lock(&mutex);
    const auto it = lists.constFind(family);
    if (it != lists.cend())
        return *it;
    QStringList families;
    // Qt tries every listed family before any substitute, so the
    // substitutes go into the list ahead of the Japanese fallback.
    const QString jp = japaneseFallback();
    if (!jp.isEmpty() && jp.compare(family, Qt::CaseInsensitive) != 0) {
        families << family;
        families += QFont::substitutes(family);
        if (!families.contains(jp, Qt::CaseInsensitive))
            families << jp;
    }
    lists.insert(family, families);
    return families;
}

// Tells Qt's font database that a Windows name is another name of an
// installed family, so that a font of that name is found at once. Without
// it Qt misses the name, asks fontconfig for its fallbacks (a sort of every
// installed face), and does so again for each script of the text (Latin,
// kanji, kana), before it tries the substitutes: most of the font work of a
// start. The call is the toolkit's own (its platform font database offers
// it to platform plug-ins), looked up when the program runs, so that a Qt
// without it leaves the substitutions to do the work. Qt forgets the names
// when it builds its database anew (a font installed while the program
// runs); the substitutions still resolve them then.
void registerFamilyAlias(const QString &family, const QString &alias)
{
    using Register = void (*)(const QString &, const QString &);
    static const auto registerAlias = reinterpret_cast<Register>(
        ::dlsym(RTLD_DEFAULT, "_ZN21QPlatformFontDatabase25registerAliasToFontFamilyERK7QStringS2_"));
    if (registerAlias)
        registerAlias(family, alias);
}

bool g_installed = false;

} // namespace

void InstallFontSubstitutions()
{
    if (g_installed || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    g_installed = true;
    const QStringList &installed = installedFamilies();
    for (const Substitution &s : substitutionTable()) {
        QStringList use = installedOf(s.candidates, installed);
        if (use.isEmpty())
            continue;
        for (const QString &name : s.names) {
            // A machine that has the real font keeps it.
            if (installed.contains(name, Qt::CaseInsensitive))
                continue;
            QFont::insertSubstitutions(name, use);
            registerFamilyAlias(use.first(), name);
        }
    }
}

QFont DesignFont(const QString &family, double pointSize, bool bold)
{
    QFont f(family);
    if (const QStringList families = designFamilies(family); !families.isEmpty())
        f.setFamilies(families);
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

QString ResolvedFontFamily(const QString &family)
{
    return QFontInfo(QFont(family)).family();
}

QStringList InstalledFontFamilies()
{
    QStringList all = QFontDatabase::families();
    const QStringList installed = all;
    // The names a Japanese Windows lists, each offered when it resolves to
    // an installed face.
    static const QStringList listed
        = {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("ＭＳ 明朝"),
           QStringLiteral("ＭＳ Ｐ明朝"),   QStringLiteral("Times New Roman"), QStringLiteral("Arial"),
           QStringLiteral("Courier New"),   QStringLiteral("MS Sans Serif"),   QStringLiteral("MS Serif"),
           QStringLiteral("Small Fonts")};
    for (const Substitution &s : substitutionTable()) {
        if (installedOf(s.candidates, installed).isEmpty())
            continue;
        for (const QString &name : s.names) {
            if (listed.contains(name) && !all.contains(name, Qt::CaseInsensitive))
                all << name;
        }
    }
    // Hidden and private faces (names starting with a dot) are no choice.
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const QString &n) { return n.isEmpty() || n.startsWith(QLatin1Char('.')); }),
              all.end());
    std::sort(all.begin(), all.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
              all.end());
    return all;
}

} // namespace kv
