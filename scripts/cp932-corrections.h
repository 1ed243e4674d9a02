#pragma once
// The character ICU's windows-31j must be given for the bytes Windows
// writes for c: the Windows twin of a character Linux input methods produce
// (U+301C WAVE DASH and friends), and the three control characters whose
// bytes ICU's table swaps (0x1A, 0x1C, 0x7F). Shared by the generator of
// the codec's tables and the test that compares the codec with ICU.

namespace kv::cp932gen {

constexpr char16_t icuInputFor(char16_t c)
{
    switch (c) {
    case 0x301C:
        return 0xFF5E; // WAVE DASH -> FULLWIDTH TILDE
    case 0x2016:
        return 0x2225; // DOUBLE VERTICAL LINE -> PARALLEL TO
    case 0x2212:
        return 0xFF0D; // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    case 0x00A2:
        return 0xFFE0; // CENT SIGN
    case 0x00A3:
        return 0xFFE1; // POUND SIGN
    case 0x00AC:
        return 0xFFE2; // NOT SIGN
    case 0x001A:
        return 0x001C;
    case 0x001C:
        return 0x007F;
    case 0x007F:
        return 0x001A;
    default:
        return c;
    }
}

} // namespace kv::cp932gen
