"""The 800-byte records of the address files, written with python's own
cp932 codec (an encoder independent of the program's), for the scripts
that make the tests' fixture files.

Fields are cut at their width at a character boundary (a double-byte
character that would straddle the end is dropped and its place padded) and
padded with spaces."""

CURRENT = [
    ('name', 40), ('kana', 40), ('birthday', 8), ('tel', 17), ('mobile', 17),
    ('fax', 17), ('zip', 6), ('address1', 40), ('address2', 40), ('office', 40),
    ('officeZip', 6), ('officeTel', 17), ('officeFax', 17), ('officeAddress1', 40),
    ('officeAddress2', 40), ('memo', 175), ('groups', 10), ('userField1', 40),
    ('userField2', 40), ('userField3', 40), ('userField4', 40), ('userField5', 40),
    ('department', 30),
]
LEGACY = [
    ('name', 40), ('kana', 40), ('birthday', 8), ('tel', 17), ('fax', 17),
    ('zip', 6), ('address1', 40), ('address2', 40), ('office', 40),
    ('officeZip', 6), ('officeTel', 17), ('officeFax', 17), ('officeAddress1', 40),
    ('officeAddress2', 40), ('memo', 222), ('groups', 10), ('userField1', 40),
    ('userField2', 40), ('userField3', 40), ('userField4', 40), ('userField5', 40),
]
assert sum(w for _, w in CURRENT) == 800 and sum(w for _, w in LEGACY) == 800


def is_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


def fit_bytes(raw, width):
    i = 0
    while i < len(raw):
        step = 2 if is_lead(raw[i]) else 1
        if i + step > width:
            break
        i += step
    return raw[:i] + b' ' * (width - i)


def record(values, layout=CURRENT):
    """One record: values maps field names to text (encoded in CP932) or to
    bytes (written as they stand); missing fields are spaces."""
    out = b''
    for name, width in layout:
        v = values.get(name, '')
        raw = v if isinstance(v, bytes) else v.encode('cp932')
        out += fit_bytes(raw, width)
    assert len(out) == 800
    return out
