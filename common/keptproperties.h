#pragma once
// What another client added to a card is kept when the sync sends its own
// version back: the server's copy is cut into its properties as they
// stand (folded lines, parameters, groups such as "item1."), the ones this
// program writes are taken from its own version, and the others are
// written after them unchanged and in their order. (An event's are kept
// by kv::KeepServerEventProperties, through libical.)

#include "common/vcard.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace kv {

// One content line of vCard or iCalendar text: its bytes as written,
// continuation lines included, each line ending in CR LF.
struct ContentLine
{
    QByteArray raw;
    QByteArray name; // upper case, without its group
    QByteArray group; // upper case, empty when it has none
    QByteArray value; // the unfolded value (after the first ':' outside quotes)
};

// Every content line of text in order; blank lines are passed over. Lines
// ending in LF alone (as an XML answer gives them) are read the same.
QList<ContentLine> SplitContentLines(QByteArrayView text);

// The card to send in place of the server's copy: ours (as AddressToVCard
// writes it) with the server's properties that the entry does not hold
// kept after our own: those of the names this program writes (FN, N, TEL,
// ADR, NOTE, X-KIVORA-...) come from ours, except a TEL or ADR (or any
// other property) that the server's card gives the entry nothing of (a
// third mobile number, a photo, an e-mail without a field of its own).
// A group ("item1.EMAIL" with "item1.X-ABLabel") is kept or left whole.
QByteArray KeepServerCardProperties(QByteArrayView ours, QByteArrayView server, const VCardContext &context);

// The version the server's card is written in (4.0 or 3.0): ours is
// written in the same, so that what is kept reads as written.
VCardVersion ServerCardVersion(QByteArrayView server);

} // namespace kv
