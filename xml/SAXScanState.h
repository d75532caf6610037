#pragma once
// What TTrevixSAX remembers about the token at the front of its buffer between
// blocks. Its rules live here, not in the tokenizer:
//
// 1. The front (the first byte not yet consumed) moves only through consume(),
//    which also voids the search hint: a hint describes the front token alone.
// 2. Hint positions are relative to the front, so dropping the consumed prefix
//    of the buffer (rebase) keeps them valid.
// 3. A search that runs out of bytes records how far it got (ranOut); the same
//    search (same kind, same start) of the same token after more bytes resumes
//    there (resumeFrom) instead of scanning those bytes again.
// 4. A front token found incomplete is read again only once the buffer has
//    doubled since (readNow), so a token spanning many blocks costs linear time
//    instead of quadratic; a block left unread keeps the reading deferred until
//    the end of parsing. startReading() clears both.

#include <QtGlobal>

#include <algorithm>

class SAXScanState {
public:
    enum class Search { None, Blank, Text, Comment, Quote };

    void reset() { *this = SAXScanState(); }

    qsizetype front() const { return m_front; }
    void consume(qsizetype count)
    {
        m_front += count;
        m_hintKind = Search::None;
    }
    void rebase() { m_front = 0; }

    // Where a search of kind from `from` may start; `overlap` bytes before the
    // end of the earlier scan are looked at again (a needle may straddle it).
    qsizetype resumeFrom(Search kind, qsizetype from, qsizetype overlap) const
    {
        return m_hintKind == kind && m_hintFrom == from ? std::max(from, m_hintScanned - overlap) : from;
    }
    // A search of kind from `from` found nothing before `scannedTo`.
    void ranOut(Search kind, qsizetype from, qsizetype scannedTo)
    {
        m_hintKind = kind;
        m_hintFrom = from;
        m_hintScanned = scannedTo;
    }

    // The front token needs more bytes than the `length` there are.
    void incomplete(qsizetype length) { m_pendingLength = length; }
    // After a block: whether to read now (else the reading is deferred).
    bool readNow(qsizetype length)
    {
        m_readDeferred = m_pendingLength > 0 && length < 2 * m_pendingLength;
        return !m_readDeferred;
    }
    bool deferred() const { return m_readDeferred; }
    void startReading()
    {
        m_readDeferred = false;
        m_pendingLength = 0;
    }

private:
    qsizetype m_front = 0;
    Search m_hintKind = Search::None;
    qsizetype m_hintFrom = 0;
    qsizetype m_hintScanned = 0;
    qsizetype m_pendingLength = 0;
    bool m_readDeferred = false;
};
