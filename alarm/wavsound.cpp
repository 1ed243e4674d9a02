/*
 * Turns the bytes of a RIFF/WAVE file into an audio format and a block of whole sample frames.
 * readWavSound checks the size and loads the file, then passes the bytes to parseWavSound, which
 * walks the chunks, remembers the format fields and returns at the first data chunk, so the format
 * must come before the samples. Every refusal goes through one helper that stores the reason and
 * yields an empty result. Nothing is kept between calls.
 */
#include "wavsound.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace kv {

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

// Reads byte by byte order, so p needs no alignment; the caller must already know that two bytes
// are there.
quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

// A null error pointer just drops the text.
std::optional<WavSound> fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

// 24-bit samples as the top three bytes of 32-bit ones, which every
// output takes.
QByteArray widen24(const char *in, qsizetype samples)
{
    QByteArray out(samples * 4, Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < samples; ++i, in += 3, o += 4) {
        // The zero goes into the lowest byte, which scales the sample by 256 and keeps its sign:
        // 56 34 12 becomes 00 56 34 12, that is 0x123456 becomes 0x12345600.
        o[0] = 0;
        std::memcpy(o + 1, in, 3);
    }
    return out;
}

} // namespace

double WavSound::seconds() const
{
    const int frame = format.bytesPerFrame();
    // An unset format gives 0 instead of a division by zero. 176400 bytes of 16-bit stereo at
    // 44100 Hz are 44100 frames, so 1 second.
    return frame > 0 && format.sampleRate() > 0 ? double(samples.size() / frame) / format.sampleRate() : 0;
}

std::optional<WavSound> parseWavSound(const QByteArray &bytes, QString *error)
{
    const char *d = bytes.constData();
    const qsizetype size = bytes.size();
    // The size test must come first, since the comparisons read up to byte 12.
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return fail(error, QStringLiteral("not a RIFF/WAVE sound file"));

    bool haveFormat = false;
    quint16 tag = 0, channels = 0, bits = 0, blockAlign = 0;
    quint32 rate = 0;
    qsizetype at = 12;
    while (at + 8 <= size) {
        const char *id = d + at;
        // Held in 64 bits, because a length of 0xFFFFFFFF would turn negative in an int.
        const qint64 length = u32(d + at + 4);
        const qsizetype body = at + 8;
        const qsizetype available = qsizetype(qMin<qint64>(length, size - body));
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (available < 16)
                return fail(error, QStringLiteral("the sound file's format chunk is cut short"));
            const char *f = d + body;
            tag = u16(f);
            channels = u16(f + 2);
            rate = u32(f + 4);
            blockAlign = u16(f + 12);
            bits = u16(f + 14);
            if (tag == kFormatExtensible) {
                if (available < 40)
                    return fail(error, QStringLiteral("the sound file's format chunk is cut short"));
                tag = u16(f + 24); // the first two bytes of the sub-format's GUID
            }
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat)
                return fail(error, QStringLiteral("the sound file has no format before its samples"));
            const bool pcm = tag == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool isFloat = tag == kFormatFloat && bits == 32;
            if (!pcm && !isFloat)
                return fail(error, QStringLiteral("the sound file holds %1-bit samples in format %2; "
                                                  "only PCM and 32-bit float are played")
                                       .arg(bits)
                                       .arg(tag));
            // The frame size must match exactly, such as 6 for 24-bit stereo. With at least one
            // channel and 8 bits it cannot be 0, so the division below is defined.
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 768000 || blockAlign != channels * (bits / 8))
                return fail(error, QStringLiteral("the sound file's format is not one that can be played "
                                                  "(%1 channels, %2 Hz)")
                                       .arg(channels)
                                       .arg(rate));
            // A streamed file leaves the length at its largest value, a
            // file cut short ends early: the whole frames present play.
            const qsizetype frames = available / blockAlign;
            if (frames == 0)
                return fail(error, QStringLiteral("the sound file holds no samples"));
            WavSound s;
            s.format.setChannelCount(channels);
            s.format.setSampleRate(int(rate));
            if (isFloat)
                s.format.setSampleFormat(QAudioFormat::Float);
            else if (bits == 8)
                s.format.setSampleFormat(QAudioFormat::UInt8);
            else if (bits == 16)
                s.format.setSampleFormat(QAudioFormat::Int16);
            else
                s.format.setSampleFormat(QAudioFormat::Int32);
            // 24-bit sound was declared Int32 above, so its samples must be widened to match.
            if (bits == 24)
                s.samples = widen24(d + body, frames * channels);
            else
                s.samples = bytes.mid(body, frames * blockAlign);
            return s;
        }
        // Chunks are padded to an even length.
        at = body + qsizetype(length) + (length & 1);
    }
    return fail(error, haveFormat ? QStringLiteral("the sound file holds no samples")
                                  : QStringLiteral("the sound file has no format chunk"));
}

std::optional<WavSound> readWavSound(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, f.errorString());
    if (f.size() > kMaxSoundFileBytes)
        return fail(error, QStringLiteral("the sound file is larger than %1 MB").arg(kMaxSoundFileBytes >> 20));
    // The read has its own cap, in case the file grows after the size check.
    const QByteArray bytes = f.read(kMaxSoundFileBytes);
    // A failed read can also return few or no bytes; checking here reports the real cause instead
    // of a malformed file.
    if (f.error() != QFileDevice::NoError)
        return fail(error, f.errorString());
    return parseWavSound(bytes, error);
}

} // namespace kv
