#!/usr/bin/env python3
"""Seeds corpus/<target>/ from the test fixtures and the shipped files.

Run once when a target is added; afterwards the corpus is kept in the tree
and grows by hand: every input that ever found a fault is added to it (with
the name of what it found), so that `make test` replays it on every change.
Each target's first bytes choose its parameters (see the target), so the
seeds carry such a head in front of the fixture's bytes.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
FIX = os.path.join(ROOT, 'tests', 'common', 'fixtures')
DIST = os.path.join(ROOT, 'dist')


def read(*parts):
    with open(os.path.join(*parts), 'rb') as f:
        return f.read()


def sj(text):
    return text.encode('cp932')


def put(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def record(y, m, d, text):
    return struct.pack('<hhh', y, m, d) + sj(text).ljust(194, b' ')[:194]


def main():
    # The codec: bytes with a field width, and UTF-16 text.
    put('cp932', 'doublebyte-table', b'\x00\x28' + read(FIX, 'cp932_doublebyte.bin')[:4000])
    put('cp932', 'mixed-bytes', b'\x00\x0b' + sj('ﾃｽﾄ日本語abc') + b'\x81\x1a\x80\xa0\xfd\x85\xbc\x82')
    put('cp932', 'text-with-twins', b'\x01\x09' + 'テスト〜‖−¢£¬😀𠮷ü€'.encode('utf-16-le') + b'\x00\xd8')

    for name in ('kv_full.ini', 'kv_mixed.ini'):
        put('settings', name, read(FIX, name))
    put('settings', 'dist-KV.INI', read(DIST, 'KV.INI'))
    put('settings', 'short-lines-and-numbers',
        b'SIZE=1e400\r\nLEFT=2147483648\r\nTOP=-12.5\r\n\r\nCALLEFT=70000\nFONT=\x82\xa0  \rA\r\nDATAPATH1=C:\\K\\\r\nPATHNUM=1\r\n\x1a')

    for name in ('yotei_duplicates.dat', 'yotei_impossible.dat', 'yotei_partial.dat'):
        put('schedule', name, b'\x01\x03\x00\x40' + read(FIX, name))
    put('schedule', 'alarm-lines', b'\x01\x00\x00\x20'
        + record(2026, 3, 20, '*09:30 会議\r\n*25:00 x\r\n*12:0') + record(2026, 3, 20, '   ')
        + record(2026, 2, 48, 'counted on') + record(-1, 0, 0, 'x'))
    put('schedule', 'many-pieces', b'\x87\x01\x00\x08' + record(2026, 3, 20, '予定') * 3 + b'\x01')

    for name in ('kvadr_5.dat', 'kvadr_invalid.dat', 'kvadr_partial.dat', 'kvadrs_3.dat'):
        put('address', name, b'\x02\x00' + read(FIX, name))

    for name in ('syuku_32.dat', 'syuku_gap.dat', 'syuku_mixed.dat'):
        put('holidays', name, read(FIX, name))
    put('holidays', 'dist-syuku.dat', read(DIST, 'syuku.dat'))

    put('phraselist', 'phrases.dat', read(FIX, 'phrases.dat'))
    put('phraselist', 'dist-LIST.DAT', read(DIST, 'LIST.DAT'))
    put('phraselist', 'odd-lines', b'\r\n\xff\xfe\r\nabc\rABC\n\x82\xa0\x82\xa2\r\n\x1a')

    put('printlist', 'lines', sj('山田 太郎'.ljust(40)) + b'12\r\n' + b'x' * 40 + b'abc\r\n'
        + b'short\r\n' + b' ' * 40 + b'  7\n')

    put('todo', 'entries', b'\x05' + sj('26/03/20 歯医者...\r\n10時から\r\n26/01/05 年賀状\r\n'
        '99/12/31 世紀末\r\n  メモだけの行\r\nab/cd/ef 日付でない\r\n26/02/30 数え進む\r\n\r\n'))
    put('todo', 'duplicate-headers', b'\x02' + sj('26/03/20 同じ\r\nA\r\n26/03/20 同じ\r\nB\r\n'))

    put('memo', 'help.TXT', b'\x03' + read(DIST, 'help.TXT')[:6000])
    put('memo', 'sections', b'\x01' + sj('メモ帳\r\n前の行\r\n//買い物\r\n牛乳\r\n//予定\r\n会議\r\n\r\n//\r\n'))

    plain = sj('26/03/05 (木)\r\n晴れ\r\n散歩した\r\n26/03/20 (金)\r\n春分\r\n')
    put('diary', 'plain-month', b'\x04\x00' + plain)
    put('diary', 'scrambled-month', b'\x13\x01' + plain)
    put('diary', 'typed-date-with-words', b'\x06\x00' + sj('26/03/07 会議\r\n資料\r\n12/34/56\r\n'))
    # A text holding a line of the written form with a mark that is no
    # weekday: a month saved with the lock off must not read as scrambled.
    put('diary', 'holiday-mark-in-text', b'\x04\x00' + sj('26/03/05 (木)\r\n予定\r\n26/03/20 (祝)\r\n'))

    put('diarypassword', 'older', bytes(b for c in b'secret1'
                                        for b in struct.pack('>H', (c - 0x7DE1) & 0xFFFF)) + b'\r\n')
    put('diarypassword', 'hashed', b'00112233445566778899aabbccddeeff:' + b'ab' * 32 + b'\r\n')
    put('diarypassword', 'damaged', b'0011:zz\r\nsecond line\r\n')

    put('csv', 'cp932', b'\x00' + sj('山田 太郎,やまだ たろう,1970/01/02,03-1234-5678\r\n'
                                     '"佐藤, 花子","さとう",,,\r\n  鈴木,すずき\r\n'))
    put('csv', 'utf8-bom', b'\x01' + b'\xef\xbb\xbf' + '名前,ﾌﾘｶﾞﾅ\r\n高橋,たかはし\r\n'.encode('utf-8'))
    put('csv', 'utf16', b'\x03' + b'\xff\xfe' + '伊藤,いとう\r\n'.encode('utf-16-le'))
    put('csv', 'doubled-quotes', b'\x01' + b'"a""b",  " lead",\r\n"open\r\nnext,line\r\n')
    # Half-width katakana readings that also happen to be valid UTF-8.
    put('csv', 'half-width-kana', b'\x01' + sj('ﾀﾅｶ,ﾀﾛｳ\r\nﾃｽﾄ,ｵｵｻｶ\r\n'))
    put('csv', 'half-width-kana-as-utf8', b'\x01' + sj('ﾃｽ,ﾄｵ\r\nﾅｶ,ﾆｷ\r\n'))

    # vCard: the first byte chooses Shift-JIS (bit 0) and the file import
    # (bits 1 to 4 all set).
    for name in ('vcard21_phone_sjis.vcf', 'vcard30_iphone.vcf', 'vcard40_rfc6350.vcf'):
        head = b'\x1f' if 'sjis' in name else b'\x1e'
        put('vcard', name, head + read(FIX, name))
    put('vcard', 'folded-and-escaped', b'\x00' + 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:山\r\n 田\r\n\t太郎\r\n'
        'N:山田;太郎;;;\r\nADR;TYPE=HOME:;;1-2-3\\, 5階,別館;千代田区;東京都;100-0001;日本\r\n'
        'NOTE:一行目\\n二行目\\; 三\r\nCATEGORIES:家族,知らない\r\nEMAIL;TYPE=CELL:a@b.jp\r\n'
        'BDAY:1980-02-29\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:途中まで\r\n'.encode('utf-8'))
    put('vcard', 'quoted-printable-sjis', b'\x01' + b'BEGIN:VCARD\r\nVERSION:2.1\r\n'
        b'N;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=8E=52=93=63;=91=BE=98=59\r\n'
        b'SOUND;X-IRMC-N;CHARSET=SHIFT_JIS:\xbb\xc0\xde;\xc0\xdb\xb3;;;\r\n'
        b'NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\ndef=0D=0Aghi\r\nTEL;CELL:090-1111-2222\r\n'
        b'TEL;WORK;FAX:03-1111-2222\r\nEND:VCARD\r\n')

    # iCalendar: the first byte chooses the day (and the lead time) that is
    # exported from the rest of the bytes.
    put('icalendar', 'calendar_mixed.ics', b'\x35' + read(FIX, 'calendar_mixed.ics'))
    put('icalendar', 'recurring', b'\x10' + b'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n'
        b'UID:r@x\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=America/New_York:20260301T200000\r\n'
        b'DTEND;TZID=America/New_York:20260301T213000\r\nRRULE:FREQ=WEEKLY;BYDAY=SU,WE;COUNT=20\r\n'
        b'EXDATE;TZID=America/New_York:20260304T200000\r\nSUMMARY:weekly\r\nEND:VEVENT\r\n'
        b'BEGIN:VEVENT\r\nUID:r@x\r\nRECURRENCE-ID;TZID=America/New_York:20260308T200000\r\n'
        b'DTSTART;TZID=America/New_York:20260309T080000\r\nSUMMARY:moved\r\nEND:VEVENT\r\n'
        b'BEGIN:VEVENT\r\nUID:h@x\r\nDTSTART;VALUE=DATE:20260429\r\nDTEND;VALUE=DATE:20260506\r\n'
        b'SUMMARY:\xe9\x80\xa3\xe4\xbc\x91\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n')
    put('icalendar', 'own-export', b'\x23' + b'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n'
        b'UID:20260320-day@kivora\r\nDTSTART;VALUE=DATE:20260320\r\nSUMMARY:a\r\n'
        b'DESCRIPTION:a\\n*09:30 b\\n\\nc\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n')
    put('icalendar', 'a-day-text', b'\x47' + sj('*10:00 歯医者\r\n買い物\r\n\r\n*25:00 x\r\n*07:05\r\n'))

    # WebDAV answers: discovery, a listing, collection sync, multiget.
    dav = ('<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" '
           'xmlns:card="urn:ietf:params:xml:ns:carddav">')
    put('davxml', 'discovery', (dav + '<d:response><d:href>/p/</d:href><d:propstat><d:prop>'
        '<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>'
        '<c:calendar-home-set><d:href>/p/</d:href></c:calendar-home-set>'
        '<card:addressbook-home-set><d:href> /p/ab/ </d:href></card:addressbook-home-set>'
        '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>'
        '<d:propstat><d:prop><d:displayname/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status>'
        '</d:propstat></d:response></d:multistatus>').encode())
    put('davxml', 'home-set', (dav + '<d:response><d:href>/p/cal/</d:href><d:propstat><d:prop><d:resourcetype>'
        '<d:collection/><c:calendar/></d:resourcetype><c:supported-calendar-component-set>'
        '<c:comp name="VEVENT"/><c:comp name="VTODO"/></c:supported-calendar-component-set>'
        '<d:displayname>予定</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>'
        '</d:response><d:response><d:href>/p/card/</d:href><d:propstat><d:prop><d:resourcetype>'
        '<d:collection/><card:addressbook/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status>'
        '</d:propstat></d:response></d:multistatus>').encode())
    put('davxml', 'sync-collection', (dav + ''.join(
        '<d:response><d:href>/p/cal/e%d.ics</d:href><d:propstat><d:prop><d:getetag>"%d"</d:getetag>'
        '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>' % (n, n) for n in range(3))
        + '<d:response><d:href>/p/cal/gone.ics</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>'
        '<d:sync-token>http://x/1</d:sync-token></d:multistatus>').encode())
    put('davxml', 'multiget', (dav + '<d:response><d:href>/p/cal/e1.ics</d:href><d:propstat><d:prop>'
        '<d:getetag>"1"</d:getetag><c:calendar-data>BEGIN:VCALENDAR&#13;\nEND:VCALENDAR&#13;\n'
        '</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>'
        '<d:response><d:href>/p/cal/e2.ics</d:href><d:propstat><d:prop><c:calendar-data><![CDATA[x<y]]>'
        '</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>'
        '</d:multistatus>').encode())
    put('davxml', 'entities', b'<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaaaa">'
        b'<!ENTITY b "&a;&a;&a;&a;&a;">]><multistatus xmlns="DAV:"><response><href>&b;</href>'
        b'</response><sync-token>&b;&b;</sync-token></multistatus>')
    put('davxml', 'cut-short', b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>/p/<')

if __name__ == '__main__':
    sys.exit(main())
