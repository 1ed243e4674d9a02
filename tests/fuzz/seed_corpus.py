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

    # vCard: the head byte's two low bits choose the charset (guessed,
    # UTF-8, Shift-JIS).
    for name in ('vcard21_phone_sjis.vcf', 'vcard30_iphone.vcf', 'vcard40_rfc6350.vcf'):
        put('vcard', name[:-4], b'\x00' + read(FIX, name))
    put('vcard', 'bom-lf-cut-off', b'\x01' + b'\xef\xbb\xbf' + 'BEGIN:VCARD\nVERSION:3.0\nFN:山田\n 太郎\nEND:VCARD\n'
        'BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:=E5=B1=\r\n=B1;x=\r\nBEGIN:VCARD\rFN:次\rEND:VCARD\r'.encode('utf-8'))


if __name__ == '__main__':
    sys.exit(main())
