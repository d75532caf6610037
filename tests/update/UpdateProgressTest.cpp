// The progress display's arithmetic and the transfer-rate label's pieces.
#include "update/UpdateProgress.h"

#include <gtest/gtest.h>

namespace {
QString S(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

TEST(UpdateProgress, KilobyteLabelsAndPercentagesAsThePartComputesThem)
{
    // One row per call: the four inputs, then the expected file label and percent, then the total
    // label and percent.
    struct Case {
        qint64 fileSize, downloaded, totalSize, totalDone;
        const char *file;
        int filePercent;
        const char *total;
        int totalPercent;
    };
    // Sizes read as whole kilobytes plus one (1024 bytes give 2 KB, 1500 give 2, 200 give 1), and
    // amounts done are floored (1023 bytes give 0). The total done is totalDone plus the file's
    // downloaded bytes, e.g. 100 + 25 = 125 of 1000, or 12.5%.
    const Case cases[] = {
        {1024, 0, 3072, 0, "0 of 2 KB", 0, "0 of 4 KB", 0},
        {1024, 1024, 3072, 0, "1 of 2 KB", 100, "1 of 4 KB", 33},
        {1500, 1023, 1500, 0, "0 of 2 KB", 68, "0 of 2 KB", 68},
        {200, 25, 1000, 100, "0 of 1 KB", 12, "0 of 1 KB", 12}, // 12.5 rounds to even
        {200, 75, 1000, 0, "0 of 1 KB", 38, "0 of 1 KB", 8},    // 37.5 rounds to even
        // Beyond 32 bits: 5 GB of a 9 GB update.
        {5000000000, 2500000000, 9000000000, 4000000000, "2441406 of 4882813 KB", 50, "6347656 of 8789063 KB", 72},
    };
    for (const Case &c : cases) {
        const TProgressDisplay d = ComputeProgressDisplay(c.fileSize, c.downloaded, c.totalSize, c.totalDone);
        EXPECT_EQ(d.FileProgress, S(c.file)) << c.downloaded;
        EXPECT_EQ(d.FilePercent, c.filePercent) << c.downloaded;
        EXPECT_EQ(d.TotalProgress, S(c.total)) << c.downloaded;
        EXPECT_EQ(d.TotalPercent, c.totalPercent) << c.downloaded;
    }
}

TEST(UpdateProgress, BarsStayWithinTheirRange)
{
    // 300 of 100 is held to 100%, and a total size of 0 gives 0% rather than a division by zero.
    const TProgressDisplay d = ComputeProgressDisplay(100, 300, 0, 500);
    EXPECT_EQ(d.FilePercent, 100);
    EXPECT_EQ(d.TotalPercent, 0);
}

TEST(UpdateProgress, RateIsSmoothedAndGivesTheTimeLeft)
{
    TTransferRate rate;
    // With no samples yet, -1 stands for no estimate.
    EXPECT_EQ(rate.SecondsLeft(1000), -1);
    rate.Sample(0, 0);
    rate.Sample(100, 100); // too close to count
    EXPECT_EQ(rate.BytesPerSecond(), 0);
    // 1000000 bytes over 1000 ms gives 1000000 per second.
    rate.Sample(1000000, 1000);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 1000000.0);
    rate.Sample(1000000 + 3000000, 2000); // a burst moves it only part of the way
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 0.3 * 3000000 + 0.7 * 1000000);
    // At 0.3 × 3000000 + 0.7 × 1000000 = 1600000 per second, 3200000 bytes take 2 seconds.
    EXPECT_EQ(rate.SecondsLeft(3200000), 2);
}

TEST(UpdateProgress, RateCountsOnceASecondIsBehindItAndTimeLeftNeverExceedsWhatTheBytesNeed)
{
    TTransferRate rate;
    rate.Sample(0, 0);
    rate.Sample(3000, 250);
    EXPECT_GT(rate.BytesPerSecond(), 0);
    // After 250 ms a rate exists but is not yet Meaningful; a full second makes it so.
    EXPECT_FALSE(rate.Meaningful());
    rate.Sample(12000, 1000);
    ASSERT_TRUE(rate.Meaningful());
    // 1 KB to go at about 12 KB/s: no second is left to show.
    EXPECT_EQ(rate.SecondsLeft(1024), 0);
    // SecondsLeft rounds down, so it is never more than the bytes left divided by the rate.
    for (const qint64 left : {0LL, 1LL, 11999LL, 12000LL, 5000000LL})
        EXPECT_LE(double(rate.SecondsLeft(left)), double(left) / rate.BytesPerSecond()) << left;
}

TEST(UpdateProgress, FileLineNamesTheFileFurthestFromDoneOrCountsSmallOnes)
{
    const qint64 mb = 1 << 20;
    struct Case {
        QList<TDownloadProgress::TInFlight> inFlight;
        const char *name;
        int count;
        qint64 done, size;
    };
    // A file is named when it is alone or is the big one with the most left, so huge.bin (20 MB
    // left) beats big.bin (10 MB left). In the last row big.bin has only 5000 bytes left and
    // counts as small. With no big file, Name is empty and Done and Size sum all entries.
    const Case cases[] = {
        {{}, "", 0, 0, 0},
        // Alone, a small file is named.
        {{{S("readme.txt"), 10, 100}}, "readme.txt", 1, 10, 100},
        // The big one with the most left, whatever the order.
        {{{S("a.dll"), 100, 8000}, {S("terminal/help.7z"), 2 * mb, 50 * mb}, {S("b.dll"), 0, 9000}},
         "terminal/help.7z", 3, 2 * mb, 50 * mb},
        {{{S("big.bin"), 40 * mb, 50 * mb}, {S("huge.bin"), 10 * mb, 30 * mb}}, "huge.bin", 2, 10 * mb, 30 * mb},
        // Only small ones left: they are counted and summed.
        {{{S("a.dll"), 100, 8000}, {S("big.bin"), 50 * mb - 5000, 50 * mb}, {S("b.dll"), 0, 9000}},
         "", 3, 50 * mb - 5000 + 100, 50 * mb + 17000},
    };
    for (const Case &c : cases) {
        TDownloadProgress progress;
        progress.InFlight = c.inFlight;
        const TFileLine line = DescribeFilesInFlight(progress);
        EXPECT_EQ(line.Name, S(c.name)) << c.count;
        EXPECT_EQ(line.Count, c.count);
        EXPECT_EQ(line.Done, c.done) << c.count;
        EXPECT_EQ(line.Size, c.size) << c.count;
    }
}

TEST(UpdateProgress, AmountsAndDurationsRead)
{
    // The second argument is the decimal separator used in the label.
    EXPECT_EQ(FormatByteAmount(512 * 1024, QLatin1Char('.')), S("512 KB"));
    EXPECT_EQ(FormatByteAmount(1.5 * 1024 * 1024, QLatin1Char(',')), S("1,50 MB"));
    EXPECT_EQ(FormatByteAmount(25.26 * 1024 * 1024 * 1024, QLatin1Char('.')), S("25.3 GB"));
    // 725 s is 12 min 5 s; 3723 s is 1 h 2 min 3 s, and the hours field appears only then.
    EXPECT_EQ(FormatDuration(42), S("0:42"));
    EXPECT_EQ(FormatDuration(725), S("12:05"));
    EXPECT_EQ(FormatDuration(3723), S("1:02:03"));
}
