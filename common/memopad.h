#pragma once
// The memo pads MEMO1.TXT to MEMO3.TXT (data directory) and the help text
// help.TXT (program directory): CP932 text divided into titled sections by
// lines that begin with "//". A section is its title line and the lines up
// to the next title line; lines ahead of the first title line belong to no
// section.
//
// Everything works on the file's bytes; only the text shown is decoded.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv::memo {

// Document 0 is the help text, 1 to 3 the pads; others name no file.
constexpr int kHelpDocument = 0;
bool isPad(int document);
// The file of a document (matched without regard to letter case); empty
// for a document that has none.
QString documentPath(int document, const QString &programDir, const QString &dataDir);
// MEMOn.bak beside pad n; empty for the help text.
QString backupPath(int document, const QString &dataDir);

// The first line of the file, unchanged (the pad's caption).
QString firstLine(const QByteArray &file);
// The titles of every line that begins with "//", in file order.
QStringList titles(const QByteArray &file);

// One section as opened for editing.
struct Section
{
    QString text; // the title line and its lines, LF line ends, ending in LF
    bool found = false; // no line matched: every line is before-text
    QString title; // the title it was opened by
    QByteArray stored; // its lines as the file held them, each with CR LF

    // The lines ahead of it, each with CR LF, and the next title line and
    // everything behind it: taken from the file's bytes when they are
    // written, not copied when the section is opened.
    QByteArray before() const;
    QByteArray after() const;

    // The file as read (shared with the read buffer) and where before and
    // after stand in it; asOpened: their lines are given CR LF ends (as
    // openSection divides a file), else taken as they stand (a last line
    // without its end gets CR LF).
    QByteArray source;
    qsizetype beforeEnd = 0;
    qsizetype afterStart = 0;
    qsizetype afterEnd = 0;
    bool asOpened = true;
};
// Opens the first section whose title line is "//" + title. An empty last
// line of the file is dropped.
Section openSection(const QByteArray &file, const QString &title);

// The whole file as the text box shows it (LF line ends).
QString wholeText(const QByteArray &file);

// What a save writes: the content followed by CR LF.
QByteArray wholeTextContent(const QString &boxText);
QByteArray sectionContent(const Section &section, const QString &boxText);

// Writes bytes as the new document file. For a pad, the file as it was
// becomes MEMOn.bak (the one backup); the help text keeps no backup.
// The new file is written completely before it takes the old one's
// place, so that a complete file stands under the name at every moment.
// False with a message when anything fails (also a file there that cannot
// be read, which is never replaced): the file then holds its old contents.
bool saveDocument(const QString &path, const QString &backup, const QByteArray &bytes, QString *error = nullptr);

// Saves boxText as the section opened: the file is read again under its
// lock and the section is replaced in the file as it is now (what others
// wrote since stays): the same bytes as were opened, else the first
// section of the same title, else the text goes at the end. The backup is
// made as saveDocument makes it. After a save, section is what the file
// holds, for the next save of the same box.
bool saveSection(const QString &path, const QString &backup, Section &section, const QString &boxText,
                 QString *error = nullptr);

// Creates an empty file when path does not exist (the title list of a
// missing pad). False when it cannot.
bool createIfMissing(const QString &path);

} // namespace kv::memo
