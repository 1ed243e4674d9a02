/*
 * Runs one text box that searches three kinds of data, chosen by the mode string stored when the
 * bar opens. A key press in the box reaches the event filter before the box itself: Enter hands
 * the text to the search of the current mode and Escape hides the bar. Address and diary results
 * leave as signals, while schedule results go straight to the main window's day selection, which
 * is also told when a schedule search opens and when its results are to be dropped.
 */
#include "main/schedule/searchbar.h"

#include "common/addressstore.h"
#include "common/clock.h"
#include "common/schedulestore.h"
#include "common/settings.h"
#include "common/textsearch.h"
#include "main/shell/dayselection.h"
#include "main/shell/frmmain.h"
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/inputmethod.h"
#include "platform/twips.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace kv {

SearchBar::SearchBar(FRMMAIN *main, QWidget *parent)
    : SSPanel(parent)
    , m_main(main)
{
    setControlName(this, QStringLiteral("PANELSEARCH"));
    setCaption(QStringLiteral("SEARCH"));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setGeometryTwips(this, 135, 75, 3450, 345);

    SEARCHTEXT = new QLineEdit(this);
    setControlName(SEARCHTEXT, QStringLiteral("SEARCHTEXT"));
    SEARCHTEXT->setFrame(false);
    QFont f = DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
    f.setUnderline(true);
    SEARCHTEXT->setFont(f);
    QPalette pal = SEARCHTEXT->palette();
    pal.setColor(QPalette::Base, QColor(0x00, 0x00, 0x40));
    pal.setColor(QPalette::Text, QColor(0xFF, 0xFF, 0x00));
    SEARCHTEXT->setPalette(pal);
    setGeometryTwips(SEARCHTEXT, 1080, 60, 2280, 255);
    SetImeMode(SEARCHTEXT, ImeMode::Hiragana);
    SEARCHTEXT->installEventFilter(this);
    hide();
}

QString SearchBar::dataDirectory() const
{
    // A directory set in the settings wins; DataDirectory works one out only when that is empty.
    const Settings &s = m_main->settings();
    return s.dataDirectory.isEmpty() ? DataDirectory(s) : s.dataDirectory;
}

void SearchBar::OpenSearchBar(const QString &mode)
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
    SEARCHTEXT->setFocus(Qt::OtherFocusReason);
    // IMEMODE=0 leaves the input method to the user in every box.
    if (m_main->settings().IMEMODE != 0)
        SetImeMode(SEARCHTEXT, ImeMode::Hiragana);
    SEARCHTEXT->clear();
    m_mode = mode;
    if (mode == QLatin1String("YOTEI")) {
        // A memo typed before the button was pressed still goes to its day.
        m_main->daySelection->holdForSearch();
    }
}

void SearchBar::RunSearch()
{
    const QString text = SEARCHTEXT->text();
    // Without a searchable text no signal goes out and the bar stays open. The same holds for a
    // mode that is none of the three below.
    if (!isSearchableText(text))
        return;
    if (m_mode == QLatin1String("TEL"))
        searchAddresses(text);
    else if (m_mode == QLatin1String("YOTEI"))
        searchSchedule(text);
    else if (m_mode == QLatin1String("DIARY"))
        searchDiary(text);
}

void SearchBar::searchAddresses(const QString &text)
{
    // The empty list goes out before the file is read, so a receiver can drop the old lines before
    // the new ones arrive.
    emit addressResults({});
    const AddressSearchResult r = SearchAddressFile(AddressStore(dataDirectory()), text);
    hide();
    emit addressResults(r.lines);
}

void SearchBar::searchSchedule(const QString &text)
{
    const QString result = SearchScheduleFile(ScheduleFilePath(dataDirectory()), text);
    hide();
    m_main->daySelection->showSearchResults(result);
}

void SearchBar::searchDiary(const QString &text)
{
    // The bar stays open: the next search can follow at once.
    emit diaryResults(SearchDiary(dataDirectory(), text, Clock::today().year()));
}

bool SearchBar::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == SEARCHTEXT && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // In schedule mode each key press, Enter included, drops the shown results before the key
        // is handled, so a new search starts without the old ones.
        if (m_mode == QLatin1String("YOTEI"))
            m_main->daySelection->dropSearchResults();
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            RunSearch();
            // Returning true ends the key here; the line edit does not see it.
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            hide();
            return true;
        }
    }
    return SSPanel::eventFilter(watched, e);
}

} // namespace kv
