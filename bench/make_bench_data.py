#!/usr/bin/env python3
"""The large data set of the start-up benchmarks: a YOTEI.DAT of 60,000 days
(12 MB) that ends a month after today, as a schedule kept for decades does,
and a KVADR.DAT of 10,000 addresses (8 MB).

Usage: make_bench_data.py DIRECTORY [DAYS] [ADDRESSES]"""

import datetime
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
import addressrecords  # noqa: E402


def fit(raw, width):
    return addressrecords.fit_bytes(raw, width)


def schedule(days):
    rng = random.Random(4711)
    texts = ['会議 10:00 第二会議室', '歯医者\r\n*15:30 予約', '買い物', '出張（大阪）\r\n新幹線 8:10',
             '誕生日会', '締め切り\r\n*09:00 提出', '映画', '打ち合わせ\r\n資料を持参']
    end = datetime.date.today() + datetime.timedelta(days=30)
    first = end - datetime.timedelta(days=days - 1)
    out = bytearray()
    for i in range(days):
        d = first + datetime.timedelta(days=i)
        text = texts[rng.randrange(len(texts))].encode('cp932')
        out += struct.pack('<hhh', d.year, d.month, d.day) + fit(text, 194)
    return bytes(out)


def addresses(count):
    # 10,000 different names and readings (100 family names by 100 given
    # names, shuffled), as a real address book has them: a reading shared
    # by many entries is rare.
    family_head = [('田', 'ﾀ'), ('山', 'ﾔﾏ'), ('中', 'ﾅｶ'), ('小', 'ｺ'), ('大', 'ｵｵ'), ('高', 'ﾀｶ'),
                   ('石', 'ｲｼ'), ('木', 'ｷ'), ('松', 'ﾏﾂ'), ('森', 'ﾓﾘ')]
    family_tail = [('田', 'ﾀﾞ'), ('川', 'ｶﾜ'), ('村', 'ﾑﾗ'), ('本', 'ﾓﾄ'), ('野', 'ﾉ'), ('井', 'ｲ'),
                   ('原', 'ﾊﾗ'), ('島', 'ｼﾏ'), ('沢', 'ｻﾜ'), ('谷', 'ﾀﾆ')]
    given_head = [('健', 'ｹﾝ'), ('翔', 'ｼｮｳ'), ('大', 'ﾀﾞｲ'), ('美', 'ﾐ'), ('優', 'ﾕｳ'), ('太', 'ﾀ'),
                  ('花', 'ﾊﾅ'), ('真', 'ﾏ'), ('和', 'ｶｽﾞ'), ('誠', 'ﾏｺﾄ')]
    given_tail = [('郎', 'ﾛｳ'), ('子', 'ｺ'), ('介', 'ｽｹ'), ('樹', 'ｷ'), ('斗', 'ﾄ'), ('香', 'ｶ'),
                  ('奈', 'ﾅ'), ('也', 'ﾔ'), ('人', 'ﾄ'), ('美', 'ﾐ')]
    rng = random.Random(815)
    combos = list(range(10000))
    rng.shuffle(combos)
    out = bytearray()
    for i in range(count):
        c = combos[i % 10000]
        fh, ft = family_head[c // 1000], family_tail[c // 100 % 10]
        gh, gt = given_head[c // 10 % 10], given_tail[c % 10]
        out += addressrecords.record({
            'name': fh[0] + ft[0] + ' ' + gh[0] + gt[0],
            'kana': fh[1] + ft[1] + ' ' + gh[1] + gt[1],
            'birthday': '%02d/%02d/%02d' % (rng.randrange(100), rng.randrange(1, 13), rng.randrange(1, 29)),
            'tel': '03-%04d-%04d' % (rng.randrange(10000), i % 10000),
            'mobile': '090-%04d-%04d' % (rng.randrange(10000), i % 10000),
            'zip': '1%02d%03d' % (rng.randrange(100), rng.randrange(1000)),
            'address1': '東京都千代田区丸の内%d-%d' % (rng.randrange(1, 10), rng.randrange(1, 30)),
            'address2': 'ビル%d階' % rng.randrange(1, 40),
            'office': '株式会社サンプル',
            'memo': 'メモ %d' % i,
            'groups': '1' + '0' * 9,
        })
    return bytes(out)


def main():
    target = sys.argv[1]
    days = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, 'YOTEI.DAT'), 'wb') as f:
        f.write(schedule(days))
    with open(os.path.join(target, 'KVADR.DAT'), 'wb') as f:
        f.write(addresses(count))


if __name__ == '__main__':
    main()
