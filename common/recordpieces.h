#pragma once
// A record file (fixed-size records) read in pieces of whole records through
// one buffer that every piece reuses: the work that looks at every record
// costs in step with the file's size, and no copy of the file is made.

#include "common/recordjournal.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kv {

// The file read in pieces of whole records into one buffer, forwards or
// from the end backwards. The record count is taken once, at the open, so
// that a record appended meanwhile is not half read.
class RecordPieceReader
{
public:
    static constexpr int kPieceBytes = 256000; // a whole number of 200- and of 800-byte records
    static constexpr int kTailPieces = 4; // a megabyte
    static constexpr int kStretchPieces = 256; // 64 MB

    RecordPieceReader(const QString &path, int recordSize)
        : m_recordSize(recordSize)
        , m_pieceRecords(kPieceBytes / recordSize)
    {
        if (path.isEmpty())
            return;
        settleBeforeReading(path);
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_count = int(std::min<qint64>(qint64(st.st_size) / m_recordSize, std::numeric_limits<int>::max()));
    }
    ~RecordPieceReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RecordPieceReader(const RecordPieceReader &) = delete;
    RecordPieceReader &operator=(const RecordPieceReader &) = delete;

    int count() const { return m_count; }

    // fn(first record index from 0, data, records) for each piece from the
    // start; fn returns false to stop.
    template<typename Fn> void forward(Fn &&fn)
    {
        if (m_count == 0)
            return;
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        for (int at = 0; at < m_count; at += m_pieceRecords) {
            const int n = readPiece(at, std::min(m_pieceRecords, m_count - at));
            if (n <= 0 || !fn(at, buffer(), n))
                return;
        }
    }

    // The same from the last piece to the first. The kernel reads ahead
    // only forwards, and a disk read backwards piece by piece costs several
    // times a forward one: once a piece is found not to be in the page
    // cache, the last pieces (a megabyte, where a recent day is) are asked
    // for at once and read; below them, a stretch of up to 64 MB is first
    // read forwards (the kernel's read-ahead at work) and then scanned
    // backwards from the cache.
    template<typename Fn> void backward(Fn &&fn)
    {
        int tailFrom = -1; // where the tail asked for at once begins, -1 while warm
        for (int end = m_count; end > 0; end -= m_pieceRecords) {
            const int at = std::max(0, end - m_pieceRecords);
            int n = readPiece(at, end - at, true);
            if (n != end - at) {
                if (tailFrom < 0) {
                    tailFrom = std::max(0, end - kTailPieces * m_pieceRecords);
                    ::posix_fadvise(m_fd, off_t(tailFrom) * m_recordSize, off_t(end - tailFrom) * m_recordSize,
                                    POSIX_FADV_WILLNEED);
                }
                if (at < tailFrom) {
                    const int from = std::max(0, end - kStretchPieces * m_pieceRecords);
                    for (int f = from; f < end; f += m_pieceRecords)
                        readPiece(f, std::min(m_pieceRecords, end - f));
                }
                n = readPiece(at, end - at);
            }
            if (n <= 0 || !fn(at, buffer(), n))
                return;
        }
    }

private:
    const char *buffer() const { return m_buffer.get(); }

    // Reads records at..at+n-1; returns how many whole records came.
    // cachedOnly: only what the page cache holds (fewer records, or none,
    // when the file is cold there).
    int readPiece(int at, int n, bool cachedOnly = false)
    {
        // No bigger than the file: most files are a few records long.
        if (!m_buffer)
            m_buffer.reset(new char[std::size_t(std::min(m_pieceRecords, m_count)) * m_recordSize]);
        return readInto(m_buffer.get(), at, n, cachedOnly);
    }

    // The same into to, which holds n records.
    int readInto(char *to, int at, int n, bool cachedOnly)
    {
        const std::size_t want = std::size_t(n) * m_recordSize;
        std::size_t done = 0;
        const off_t offset = off_t(at) * m_recordSize;
        while (done < want) {
            ssize_t got;
            if (cachedOnly) {
                iovec io{to + done, want - done};
                got = ::preadv2(m_fd, &io, 1, offset + off_t(done), RWF_NOWAIT);
            } else {
                got = ::pread(m_fd, to + done, want - done, offset + off_t(done));
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        return int(done / m_recordSize);
    }

    int m_recordSize;
    int m_pieceRecords;
    int m_fd = -1;
    int m_count = 0;
    std::unique_ptr<char[]> m_buffer;
};

} // namespace kv
