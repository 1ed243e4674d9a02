#pragma once
// Paneltodo, the ToDo list side panel: 18 entry lines from TODO.TXT,
// coloured by how near their date is, and the editor TODOEDIT over them.
// The birthday list borrows the same panel and lines.

#include "platform/sscontrols.h"

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QList>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kv {

class FRMMAIN;
class SpinButton;
class ClosePicture;

class TodoPanel : public SSPanel
{
    Q_OBJECT
public:
    TodoPanel(FRMMAIN *main, QWidget *parent);

    static constexpr int kRows = 18;

    // Shows the panel with the 18 earliest entries (menu ToDo, after OK
    // and DEL, a new day while the list is shown).
    void ShowTodoList();
    // Opens the editor on line i: the entry of its caption, or a new entry
    // for an empty line. Nothing while the birthday list is shown.
    void OpenEditor(int i);
    // OK, DEL, CANCEL of the editor.
    void SaveEntry();
    void DeleteEntry();
    void CancelEdit();
    // "> TODO" of the monthly panel: the day memo's selection becomes an
    // entry of the selected day.
    void NewFromDayMemo();

    // The birthday list's use of the panel: the mark that blocks the
    // editor, and the rows prepared as ShowTodoList prepares them.
    bool birthdayMode() const { return m_birthdayMode; }
    struct Row
    {
        QString text;
        QColor background;
        QColor foreground;
    };
    // Shows the panel with a list: the side panel opened, the others
    // hidden, the title set, the rows in the list font showing rows (the
    // rest empty and grey).
    void ShowRows(const QString &title, bool birthdayMode, const QList<Row> &rows);
    void SetRow(int i, const QString &text, const QColor &background, const QColor &foreground);

    // The editor's date boxes as a date (counted on), invalid when a box
    // holds no number.
    QDate EditorDate() const;
    void SetEditorDate(const QDate &d);
    bool editorOpen() const;

    // --- Controls, by their designed names ---
    ClosePicture *Image1 = nullptr;
    QLabel *labelTODO = nullptr;
    SSPanel *listPanel = nullptr;
    std::array<QLabel *, kRows> Label12{};
    SSPanel *TODOEDIT = nullptr;
    SSPanel *datePanel = nullptr;
    QLineEdit *TODONEN = nullptr;
    QLineEdit *TODOTUKI = nullptr;
    QLineEdit *TODONITI = nullptr;
    SpinButton *Spin1 = nullptr;
    SpinButton *Spin2 = nullptr;
    SpinButton *Spin3 = nullptr;
    QLineEdit *TODOTITLE = nullptr;
    QPlainTextEdit *TODOMEMO = nullptr;
    SSCheck *TODOCheck = nullptr;
    SSCommand *TODODEL = nullptr;
    SSCommand *TODOCANCEL = nullptr;
    SSCommand *TODOOK = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildControls();
    QString todoFile() const;
    QString dataDirectory() const;
    void stepYear(int delta);
    void stepMonth(int delta);
    void stepDay(int delta);
    bool reportWriteFailure(const QString &error);

    FRMMAIN *m_main;
    bool m_birthdayMode = false;
    // The header of the entry being edited as it was read when the editor
    // opened; empty for a new entry. Saving and deleting take the file as
    // it is then and replace only this entry, so nothing written meanwhile
    // is lost.
    QByteArray m_editedHeader;
};

} // namespace kv
