#pragma once
// The print program's window: the entries of LIST.TMP previewed page by
// page as an address list or as hagaki, with the sender's block, the card
// offset and the numerals to choose, and printed through the printer
// set-up dialog. The choices are kept in KV.INI (keys of this program's
// own: PRINTLAYOUT, HAGAKIX, HAGAKIY, HAGAKIKANJI, HAGAKIBOXES, SENDER,
// SENDERNAME, SENDERZIP, SENDERADDRESS1, SENDERADDRESS2).

#include "print/addressprint.h"

#include <QImage>
#include <QMainWindow>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

// Shows one page on a grey desk, drawn at the size it is shown at when it
// is first painted (only the page shown is ever drawn).
class PagePreview : public QWidget
{
    Q_OBJECT
public:
    explicit PagePreview(QWidget *parent = nullptr);
    // The page to show: index of job; no job shows the desk alone.
    void setPage(const AddressPrint *job, int index);
    // The page as shown now (drawn first if needed); null without one.
    QImage page();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF pageRect() const;

    std::optional<AddressPrint> m_job;
    int m_index = 0;
    QImage m_page;
};

class PrintWindow : public QMainWindow
{
    Q_OBJECT
public:
    // programDir holds KV.INI; dataDir LIST.TMP and KVADR.DAT.
    PrintWindow(const QString &programDir, const QString &dataDir, QWidget *parent = nullptr);
    ~PrintWindow() override;

    int pageCount() const;
    int currentPage() const { return m_page; }
    void showPage(int index);
    // The job as the controls stand.
    AddressPrint job() const;
    // Prints every page: set-up dialog (Cancel prints nothing), then the
    // pages. False when nothing or not everything was printed.
    bool printAll();
    // Writes the choices to KV.INI.
    void saveChoices() const;
    // The page drawn at the preview's resolution (pixels per mm).
    static QImage renderPage(const AddressPrint &job, int index, double pixelsPerMm);

    // --- Controls ---
    QComboBox *layoutBox = nullptr;
    QCheckBox *kanjiBox = nullptr;
    QCheckBox *zipBoxesBox = nullptr;
    QDoubleSpinBox *offsetX = nullptr;
    QDoubleSpinBox *offsetY = nullptr;
    QCheckBox *senderBox = nullptr;
    QLineEdit *senderName = nullptr;
    QLineEdit *senderZip = nullptr;
    QLineEdit *senderAddress1 = nullptr;
    QLineEdit *senderAddress2 = nullptr;
    QPushButton *previousButton = nullptr;
    QPushButton *nextButton = nullptr;
    QLabel *pageLabel = nullptr;
    QPushButton *printButton = nullptr;
    PagePreview *preview = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void loadChoices();
    void refresh();

    QString m_programDir;
    QList<PrintEntry> m_entries;
    int m_page = 0;
    bool m_loading = false;
};

// The program: reads KV.INI beside it for the data directory and shows the
// window. Returns the exit code.
int runPrintProgram(int argc, char **argv);

} // namespace kv
