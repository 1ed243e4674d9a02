#pragma once
// The alarm's sound file read by the player itself: a RIFF/WAVE file of
// linear PCM or float samples, handed to the audio output as it stands.

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <optional>

namespace kv {

struct WavSound
{
    QAudioFormat format;
    QByteArray samples; // whole frames only
    double seconds() const;
};

// The largest sound file the player reads; an alarm chime is a few
// hundred kilobytes.
inline constexpr qint64 kMaxSoundFileBytes = 64 * 1024 * 1024;

// The sound in bytes, or nullopt with the reason in *error. Takes PCM of 8,
// 16, 24 (widened to 32) and 32 bits and 32-bit float, also in the
// extensible header; a data chunk cut short by the file's end plays what is
// there.
std::optional<WavSound> parseWavSound(const QByteArray &bytes, QString *error);
std::optional<WavSound> readWavSound(const QString &path, QString *error);

} // namespace kv
