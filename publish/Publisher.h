#pragma once
// Builds a folder ready to be served as an update: the files of a source
// folder, "index.xml" in the format the loader reads (names, sizes, times,
// the SHA-256 of each installed file, the "published" time) and, with a key,
// "index.xml.sig" with the Ed25519 signature of the index bytes.
//
// Source files the loader could not install as they are get a gzip wrapper,
// whatever the options say: an empty file (the loader downloads nothing of
// size 0) and a file whose name ends in ".gz" (the loader would unpack it).
// A link to a file inside the source is published as that file; links to
// folders, links leading outside the source or nowhere, and special files are
// refused.

#include "platform/Exceptions.h"

#include <QString>

#include <functional>

// Something in the source or the options that cannot be published; the
// message says what and where. Nothing is left in the output folder.
ZORVAN_EXCEPTION_CLASS(EPublishRefused, Exception)

struct TPublishOptions {
    QString KeyPath;        // PEM private key; empty: no signature
    bool Gzip = false;      // store a file as NAME.gz when that saves at least 10 %
    qint64 Published = -1;  // seconds since the epoch; negative: now
    // Called before each file is stored: files done, files in all, the file's relative name.
    std::function<void(qsizetype, qsizetype, const QString &)> Progress;
};

struct TPublishSummary {
    qsizetype Files = 0;
    qsizetype Compressed = 0;
    qint64 StoredBytes = 0;
    QString Published; // as written into the index
};

// The output folder must not exist yet or be empty, and neither folder may
// hold the other. It appears complete or not at all: everything is built in
// a temporary folder beside it and renamed into place at the end.
TPublishSummary BuildUpdateFolder(const QString &source, const QString &out, const TPublishOptions &options);
