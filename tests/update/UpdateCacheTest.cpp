// The cache check: which application directory an index gets and which of
// its files are kept, copied or marked for download; names from the index
// that would leave the directory.
#include "tests/update/UpdateTestSupport.h"

#include "loader/CommonUtils.h"
#include "server/Fx_DataCasting.h"
#include "update/IndexNames.h"
#include "update/UpdateCache.h"
#include "xml/XML_Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

namespace {

// An index of three files: client.dll.gz (1500) and tool.exe (700) under bin, and version.info (5)
// at the root. A full download therefore totals 1500 + 700 + 5 = 2205, and the .gz entry is
// installed as bin/client.dll.
const char *const kIndex = R"(<update>
  <directory name="bin" modified="20240101000000">
    <file name="client.dll.gz" size="1500" modified="20240102030405"/>
    <file name="tool.exe" size="700" modified="20240102030406"/>
  </directory>
  <file name="version.info" size="5" modified="20240102030407"/>
</update>)";

// Every literal here goes through UTF-8, so the non-ASCII names below reach QString intact.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Cache fixture whose helpers read back what CheckCache leaves on the index: the chosen directory
// in local_name, and need_for_update on each element still to be fetched.
class UpdateCacheTest : public CacheTest {
protected:
    // Checks the index; returns its application directory.
    QString check(const IXMLNodePtr &root, bool &newInstallation)
    {
        CheckCache(root, newInstallation);
        // The directory comes back only through local_name. The tests compare it with m_cacheRoot
        // plus the name plus "/", so it ends in a slash and file names are appended to it
        // directly.
        return root->ReadAttribute(S("local_name"));
    }
    // Checks and then lays the files down and records the index as the install would.
    QString install(const IXMLNodePtr &root)
    {
        bool fresh = false;
        const QString dir = check(root, fresh);
        // The file lands without its ".gz" and holds 3 bytes, not 1500, because a .gz entry's
        // index size is the compressed one. Only tool.exe (700) and version.info (5) must match
        // their sizes.
        writeFile(dir + S("bin/client.dll"), "dll", stamp("20240102030405"));
        writeFile(dir + S("bin/tool.exe"), QByteArray(700, 'e'), stamp("20240102030406"));
        writeFile(dir + S("version.info"), "1-0-0", stamp("20240102030407"));
        // Saving index.xml last is what makes the directory a finished installation. Without it a
        // later check resumes the directory as an interrupted install, as the resumed and
        // empty-index tests show.
        SaveXMLNodeToFile(dir + S("index.xml"), root, true);
        return dir;
    }
    // Paths of every element marked need_for_update, in document order, joined with backslashes as
    // FindIndexNode takes them, e.g. bin\tool.exe.
    QStringList marked(const IXMLNodePtr &root)
    {
        QStringList names;
        collect(root, QString(), names);
        return names;
    }

private:
    // Depth-first walk in which a directory's name plus a backslash prefixes its children, so
    // marked directories show up as well as files.
    static void collect(const IXMLNodePtr &element, const QString &prefix, QStringList &names)
    {
        for (int i = 0; i < element->ChildNodes()->Count(); ++i) {
            const IXMLNodePtr child = element->ChildNodes()->Get(i);
            const QString name = prefix + child->ReadAttribute(S("name"));
            if (child->HasAttribute(S("need_for_update")))
                names.append(name);
            collect(child, name + S("\\"), names);
        }
    }
};

TEST_F(UpdateCacheTest, FirstCheckMakesTheDirectoryAndMarksEveryFile)
{
    const IXMLNodePtr root = index(kIndex);
    const QString expectedName = AppDirectoryName(root);
    bool fresh = false;
    const QString dir = check(root, fresh);
    EXPECT_TRUE(fresh);
    // AppDirectoryName, called before the check, already gives the folder CheckCache picks, so the
    // name depends on the index alone.
    EXPECT_EQ(dir, m_cacheRoot + expectedName + S("/"));
    EXPECT_TRUE(expectedName.contains(QRegularExpression(S("^APP#[0-9A-F]{8}$"))));
    EXPECT_TRUE(QFileInfo(dir + S("bin")).isDir());
    // Nothing is on disk yet, so every entry counts: 1500 + 700 + 5 = 2205, with the .gz entry at
    // its compressed size.
    EXPECT_EQ(root->ReadAttribute(S("total_update_size")), S("2205"));
    EXPECT_EQ(marked(root), (QStringList{S("bin\\client.dll.gz"), S("bin\\tool.exe"), S("version.info")}));
}

// The folder name is what earlier installations were saved under: it must
// not change for the same index, whatever the writer's or the hash's inner
// workings. Entities, control and non-ASCII characters ("?" to the hash),
// text and comments all take part.
TEST(AppDirectoryName, StaysTheSameForAFixedIndex)
{
    // The root's empty name, a size of 2^32 that needs more than 32 bits, and a directory with no
    // children are hashed too. A change in how any of them is written would show up here.
    const IXMLNodePtr root = LoadXMLNodeFromString(S(
        "<update name=\"\" note=\"a&amp;b &lt;c&gt; &quot;d&quot; 'e'\tf\">"
        "<directory name=\"bin\" modified=\"20240101000000\">"
        "<file name=\"caf\u00e9 \u0416.dll.gz\" size=\"4294967296\" modified=\"20240102030405\"/>"
        "<directory name=\"empty\"/></directory>"
        "<!-- built by <tool> -->text &amp; more"
        "<file name=\"version.info\" size=\"5\" modified=\"20240102030407\"/></update>"));
    EXPECT_EQ(AppDirectoryName(root), S("APP#CF86CB5E"));
    // zlib.crc32 of the written text, worked out by hand.
    EXPECT_EQ(AppDirectoryName(LoadXMLNodeFromString(S(kIndex))), S("APP#07E059A8"));
}

TEST_F(UpdateCacheTest, UnchangedIndexReusesTheCompleteInstallationUntouched)
{
    const QString dir = install(index(kIndex));
    const QDateTime before = QDateTime::currentDateTime().addDays(-1);
    // Backdating the directory lets the check's renewal of its time be seen below.
    SetFileTimeStamp(dir, before);
    const QStringList files = tree(dir);

    const IXMLNodePtr again = index(kIndex);
    bool fresh = true;
    // The same index text gives the same name, and index.xml is present, so the old directory is
    // reused as an installation: fresh is false and the total is 0.
    EXPECT_EQ(check(again, fresh), dir);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(again->ReadAttribute(S("total_update_size")), S("0"));
    EXPECT_TRUE(marked(again).isEmpty());
    EXPECT_EQ(tree(dir), files);
    // Reuse moves the directory's time forward. Pruning removes the oldest by that time, so an
    // installation in use stays.
    EXPECT_GT(mtime(dir), before.toSecsSinceEpoch());
}

TEST_F(UpdateCacheTest, InterruptedInstallIsCompletedWithWhatIsMissingOrStale)
{
    const IXMLNodePtr first = index(kIndex);
    bool fresh = false;
    // No index.xml is saved, so the directory stays an interrupted install.
    const QString dir = check(first, fresh);
    writeFile(dir + S("bin/client.dll"), "dll", stamp("20240102030405"));  // judged without ".gz"
    writeFile(dir + S("bin/tool.exe"), "exe", stamp("20240102030400"));    // another time
    const IXMLNodePtr again = index(kIndex);
    // Same name, and still fresh because index.xml is missing. Only tool.exe (stamped 030400
    // against 030406) and the absent version.info are marked: 700 + 5 = 705.
    EXPECT_EQ(check(again, fresh), dir);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(marked(again), (QStringList{S("bin\\tool.exe"), S("version.info")}));
    EXPECT_EQ(again->ReadAttribute(S("total_update_size")), S("705"));
}

TEST_F(UpdateCacheTest, UpperCaseGzIsJudgedUnderItsFullName)
{
    const IXMLNodePtr root = index(R"(<u><file name="x.dll.GZ" size="9" modified="20240102030405"/></u>)");
    const QString dir = m_cacheRoot + AppDirectoryName(root) + S("/");
    // A local x.dll with the matching time is present. Only a lower-case ".gz" is dropped when
    // judging, so the check looks for x.dll.GZ itself, finds nothing and marks it.
    writeFile(dir + S("x.dll"), "x", stamp("20240102030405"));
    bool fresh = false;
    check(root, fresh);
    EXPECT_EQ(marked(root), QStringList{S("x.dll.GZ")});
}

TEST_F(UpdateCacheTest, ChangedFileIsMarkedAndTheRestCopiedWithTheirTimes)
{
    const QString oldDir = install(index(kIndex));
    QByteArray changed(kIndex);
    // Changing tool.exe's time changes the index text and so the directory name. The new directory
    // receives copies of the files that still match, and a mark for tool.exe.
    changed.replace("size=\"700\" modified=\"20240102030406\"", "size=\"700\" modified=\"20240202000000\"");
    const IXMLNodePtr root = index(changed.constData());
    bool fresh = false;
    const QString dir = check(root, fresh);
    ASSERT_NE(dir, oldDir);
    EXPECT_EQ(marked(root), QStringList{S("bin\\tool.exe")});
    EXPECT_EQ(root->ReadAttribute(S("total_update_size")), S("700"));
    EXPECT_EQ(readFile(dir + S("bin/client.dll")), "dll");
    // Copies keep the source's last-write time; a new time would fail the time check on the next
    // run, as the interrupted-install test shows.
    EXPECT_EQ(mtime(dir + S("bin/client.dll")), stamp("20240102030405").toSecsSinceEpoch());
    EXPECT_EQ(readFile(dir + S("version.info")), "1-0-0");
    // The stale tool.exe is left out rather than copied and overwritten later.
    EXPECT_FALSE(QFile::exists(dir + S("bin/tool.exe")));
    // No temporary copy is left behind.
    EXPECT_EQ(tree(dir), (QStringList{S("bin"), S("bin/client.dll"), S("version.info")}));
}

TEST_F(UpdateCacheTest, SignedIndexCopiesOnlyFilesCheckedAgainstTheSameDigest)
{
    // An older installation from an index without digests (client.dll.gz,
    // tool.exe) or with another one (version.info).
    QByteArray older(kIndex);
    // In the older index only version.info carries a digest, and it differs from the one in the
    // signed index below.
    older.replace("size=\"5\" modified=\"20240102030407\"", "size=\"5\" modified=\"20240102030407\" sha256=\"" + QByteArray(64, 'b') + "\"");
    install(index(older.constData()));
    QByteArray signedIndex(kIndex);
    // The signed index adds published to the root and digests to tool.exe and version.info;
    // client.dll.gz stays without one.
    signedIndex.replace("<update>", "<update published=\"20260101000000Z\">")
        .replace("modified=\"20240102030406\"", "modified=\"20240102030406\" sha256=\"" + QByteArray(64, 'a') + "\"")
        .replace("modified=\"20240102030407\"", "modified=\"20240102030407\" sha256=\"" + QByteArray(64, 'c') + "\"");
    bool fresh = false;
    IXMLNodePtr root = index(signedIndex.constData());
    // With the third argument true, a file is copied only when both indexes carry the same digest
    // for it. Here client.dll.gz has none, tool.exe had none before, and version.info had another,
    // so all three are marked.
    CheckCache(root, fresh, true);
    EXPECT_EQ(marked(root), (QStringList{S("bin\\client.dll.gz"), S("bin\\tool.exe"), S("version.info")}));

    // Without keys the same index copies by size and time, as ever.
    root = index(signedIndex.replace("20260101000000Z", "20260101000001Z").constData());
    // Without the third argument, files are copied by size and time, so the older installation
    // supplies all three. Each step edits published so the index text, and with it the directory,
    // is new. QByteArray::replace works in place, so signedIndex carries every edit forward.
    CheckCache(root, fresh);
    EXPECT_EQ(marked(root), QStringList());

    // The same digest (in any letter case) lends the file.
    const QString installed = install(index(signedIndex.replace("20260101000001Z", "20260101000002Z").constData()));
    // Upper-case digests are compared against the installed lower-case ones and count as equal.
    // Only client.dll.gz, still without a digest, is marked, and tool.exe is copied.
    root = index(signedIndex.replace("20260101000002Z", "20260101000003Z").replace(QByteArray(64, 'a'), QByteArray(64, 'A')).constData());
    CheckCache(root, fresh, true);
    EXPECT_EQ(marked(root), (QStringList{S("bin\\client.dll.gz")}));
    // The copy reads back byte for byte the same as the installed tool.exe.
    EXPECT_EQ(readFile(root->ReadAttribute(S("local_name")) + S("bin/tool.exe")), readFile(installed + S("bin/tool.exe")));
}

TEST_F(UpdateCacheTest, ElevenDirectoriesArePrunedToTenOldestFirst)
{
    for (int i = 0; i < 10; ++i) {
        // APP#00000000 to APP#00000009 are aged 20 down to 11 days, so APP#00000000 is the oldest.
        // None has index.xml, and they are pruned all the same.
        const QString name = m_cacheRoot + S("APP#0000000%1").arg(i);
        QDir().mkpath(name + S("/sub"));
        SetFileTimeStamp(name, QDateTime::currentDateTime().addDays(-20 + i));
    }
    bool fresh = false;
    // The eleventh directory takes the count over ten, and the oldest by time goes.
    check(index(kIndex), fresh); // the eleventh
    EXPECT_FALSE(QFileInfo::exists(m_cacheRoot + S("APP#00000000")));
    EXPECT_TRUE(QFileInfo::exists(m_cacheRoot + S("APP#00000001")));
    EXPECT_EQ(QDir(m_cacheRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 10);
    // The same index reuses its own directory, so none is added and none removed.
    check(index(kIndex), fresh); // ten stay ten
    EXPECT_EQ(QDir(m_cacheRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 10);
}

TEST_F(UpdateCacheTest, ResumedIncompleteDirectoryIsNeverPruned)
{
    bool fresh = false;
    const QString resumed = check(index(kIndex), fresh); // interrupted: no index.xml
    // At 30 days it is older than all the others; only the rule that spares the directory being
    // resumed keeps it.
    SetFileTimeStamp(resumed, QDateTime::currentDateTime().addDays(-30));
    for (int i = 0; i < 10; ++i) {
        const QString name = m_cacheRoot + S("APP#0000000%1").arg(i);
        // index.xml makes each of these a finished installation.
        writeFile(name + S("/index.xml"), "<u/>");
        SetFileTimeStamp(name, QDateTime::currentDateTime().addDays(-20 + i));
    }
    // Resuming makes eleven, so the 20-day APP#00000000 goes instead, leaving nine others plus the
    // resumed one.
    EXPECT_EQ(check(index(kIndex), fresh), resumed);
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(QFileInfo::exists(resumed + S("bin")));
    EXPECT_FALSE(QFileInfo::exists(m_cacheRoot + S("APP#00000000")));
    EXPECT_EQ(QDir(m_cacheRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 10);
}

TEST_F(UpdateCacheTest, FilesLostFromAnOlderInstallationAreDownloadedInstead)
{
    const QString oldDir = install(index(kIndex));
    // The home folder moved: the stored local_name points nowhere, the files are where the index is.
    const IXMLNodePtr recorded = LoadXMLNodeFromFile(oldDir + S("index.xml"));
    recorded->WriteAttribute(S("local_name"), m_outside + S("gone/APP#0/"));
    SaveXMLNodeToFile(oldDir + S("index.xml"), recorded, true);
    ASSERT_TRUE(QFile::remove(oldDir + S("bin/tool.exe")));
    writeFile(oldDir + S("version.info"), "1-0", stamp("20240102030407")); // cut short by a crash

    QByteArray other(kIndex);
    // The build attribute makes the index text, and so the directory, new while every file entry
    // stays the same.
    other.replace("<update>", "<update build=\"2\">");
    const IXMLNodePtr root = index(other.constData());
    bool fresh = false;
    const QString dir = check(root, fresh);
    ASSERT_NE(dir, oldDir);
    // tool.exe is gone and version.info holds 3 bytes against 5, so both are marked (700 + 5 =
    // 705) and neither is copied. client.dll still matches and is copied.
    EXPECT_EQ(marked(root), (QStringList{S("bin\\tool.exe"), S("version.info")}));
    EXPECT_EQ(root->ReadAttribute(S("total_update_size")), S("705"));
    EXPECT_EQ(readFile(dir + S("bin/client.dll")), "dll");
    EXPECT_EQ(tree(dir), (QStringList{S("bin"), S("bin/client.dll")}));
}

TEST_F(UpdateCacheTest, FileThatACrashLeftShortIsFetchedAgain)
{
    bool fresh = false;
    const QString dir = check(index(kIndex), fresh);
    writeFile(dir + S("bin/client.dll"), "d", stamp("20240102030405"));         // ".gz": the size is the compressed one
    writeFile(dir + S("bin/tool.exe"), QByteArray(699, 'e'), stamp("20240102030406")); // one byte short
    writeFile(dir + S("version.info"), "1-0-0", stamp("20240102030407"));
    const IXMLNodePtr again = index(kIndex);
    check(again, fresh);
    // Only tool.exe is marked. The 1-byte client.dll passes because its compressed entry's size is
    // not held against it, and version.info matches in size and time.
    EXPECT_EQ(marked(again), QStringList{S("bin\\tool.exe")});
    // IsFileUpToDate takes the local path and the index node: 699 bytes against 700 fails it.
    EXPECT_FALSE(IsFileUpToDate(dir + S("bin/tool.exe"), FindIndexNode(S("bin\\tool.exe"), again)));
    EXPECT_TRUE(IsFileUpToDate(dir + S("version.info"), FindIndexNode(S("version.info"), again)));
}

TEST_F(UpdateCacheTest, EmptyIndexTakesTheNewestDirectory)
{
    bool fresh = true;
    EXPECT_THROW(
        {
            try {
                // The exception is rethrown after its message is checked, so EXPECT_THROW still
                // sees it.
                check(index("<empty/>"), fresh);
            } catch (const Exception &e) {
                EXPECT_EQ(e.message(), S("There is no RedOzoror applications"));
                throw;
            }
        },
        Exception);
    // An interrupted install, however new, is no installation.
    QDir().mkpath(m_cacheRoot + S("APP#0000000C"));
    // APP#0000000C has no index.xml, so there is still no installation to fall back on.
    EXPECT_THROW(check(index("<empty/>"), fresh), Exception);
    writeFile(m_cacheRoot + S("APP#0000000A/index.xml"), "<u/>");
    writeFile(m_cacheRoot + S("APP#0000000B/index.xml"), "<u/>");
    SetFileTimeStamp(m_cacheRoot + S("APP#0000000A"), QDateTime::currentDateTime().addSecs(-60));
    SetFileTimeStamp(m_cacheRoot + S("APP#0000000B"), QDateTime::currentDateTime().addDays(-1));
    const IXMLNodePtr empty = index("<empty/>");
    // A is 60 seconds old and B a day old, so the newest by directory time is taken, with nothing
    // to download.
    EXPECT_EQ(check(empty, fresh), m_cacheRoot + S("APP#0000000A/"));
    EXPECT_FALSE(fresh);
    EXPECT_EQ(empty->ReadAttribute(S("total_update_size")), S("0"));
}

TEST_F(UpdateCacheTest, OldCacheInTheCurrentFolderIsMigratedOnce)
{
    // The relative path lands under the cwd folder that SetUp made current, which is where the old
    // cache sits.
    writeFile(S("APP#12345678/bin/a.dll"), "a", stamp("20240102030405"));
    MigrateOldCache(m_cacheRoot);
    EXPECT_EQ(readFile(m_cacheRoot + S("APP#12345678/bin/a.dll")), "a");
    // The source stays in place with its time set to 19991231000000.
    EXPECT_EQ(mtime(S("APP#12345678")), stamp("19991231000000").toSecsSinceEpoch());
    QDir(m_cacheRoot + S("APP#12345678")).removeRecursively();
    // With the copy deleted, a second call does not bring it back.
    MigrateOldCache(m_cacheRoot);
    EXPECT_FALSE(QFileInfo::exists(m_cacheRoot + S("APP#12345678")));
}

TEST_F(UpdateCacheTest, PrivateIndexReplacesAndAppends)
{
    const IXMLNodePtr target = index(kIndex);
    // The private index carries a comment, stray text, a bin directory with modified 1, and a new
    // directory named extra.
    MergePrivateIndex(target, index(R"(<p>
      <!-- branding -->stray text
      <directory name="bin" modified="1"><file name="tool.exe" size="9" modified="20250101000000"/></directory>
      <directory name="extra" modified="20250101000000"><file name="p.dat" size="3" modified="20250101000001"/></directory>
    </p>)"));
    const IXMLNodePtr tool = FindIndexNode(S("bin\\tool.exe"), target);
    ASSERT_TRUE(tool);
    // tool.exe takes the private size and time and is flagged private="true", while the public
    // client.dll.gz beside it is left unflagged.
    EXPECT_EQ(tool->ReadAttribute(S("size")), S("9"));
    EXPECT_EQ(tool->ReadAttribute(S("modified")), S("20250101000000"));
    EXPECT_EQ(tool->ReadAttribute(S("private")), S("true"));
    EXPECT_FALSE(FindIndexNode(S("bin\\client.dll.gz"), target)->HasAttribute(S("private")));
    // The appended directory keeps its own modified value.
    EXPECT_EQ(FindIndexNode(S("extra"), target)->ReadAttribute(S("modified")), S("20250101000000"));
    EXPECT_EQ(FindIndexNode(S("extra\\p.dat"), target)->ReadAttribute(S("private")), S("true"));
    // FindIndexNode gives a null node for a path that is not in the tree.
    EXPECT_FALSE(FindIndexNode(S("extra\\q.dat"), target));
    // The digest travels with the private file, and a public one never stays on it.
    const IXMLNodePtr digests = index(R"(<u><file name="a" size="1" modified="20240101000000" sha256="aa"/>
      <file name="b" size="1" modified="20240101000000" sha256="bb"/></u>)");
    // Private a brings cc over the public aa. Private b has no digest, so the public bb is
    // dropped. c is appended with dd.
    MergePrivateIndex(digests, index(R"(<p><file name="a" size="2" modified="20250101000000" sha256="cc"/>
      <file name="b" size="2" modified="20250101000000"/><file name="c" size="2" modified="20250101000000" sha256="dd"/></p>)"));
    EXPECT_EQ(FindIndexNode(S("a"), digests)->ReadAttribute(S("sha256")), S("cc"));
    EXPECT_FALSE(FindIndexNode(S("b"), digests)->HasAttribute(S("sha256")));
    EXPECT_EQ(FindIndexNode(S("c"), digests)->ReadAttribute(S("sha256")), S("dd"));
}

TEST_F(UpdateCacheTest, HostileNamesAreRefusedBeforeAnythingIsWritten)
{
    const char *const names[] = {"..", ".", "", "..\\..\\outside\\x", "/etc/passwd", "\\x", "C:x", "c:\\x",
                                 "a/../../x", "a\\b", "...gz", ".gz"};
    for (const char *name : names) {
        for (const char *element : {"file", "directory"}) {
            // Only a file loses its ".gz", so "...gz" would become ".." and ".gz" an empty name. A
            // directory keeps these names as they are, so they are tried as files only.
            if (QByteArray(name).endsWith(".gz") && element[0] == 'd')
                continue; // folders keep ".gz" in their names
            // Each bad name sits under a directory named ok. A check or merge that wrote as it
            // went would leave ok behind.
            const QByteArray xml = QByteArray("<u><directory name=\"ok\"><") + element + " name=\"" + name
                + "\" size=\"1\" modified=\"20240101000000\"/></directory></u>";
            bool fresh = false;
            EXPECT_THROW(CheckCache(index(xml.constData()), fresh), EUnsafeIndexName) << xml.constData();
            const IXMLNodePtr target = index(kIndex);
            // The merge must refuse before touching target: no ok directory may appear in kIndex's
            // tree.
            EXPECT_THROW(MergePrivateIndex(target, index(xml.constData())), EUnsafeIndexName) << xml.constData();
            EXPECT_FALSE(FindIndexNode(S("ok"), target)) << "merged in part: " << xml.constData();
        }
    }
    // No check created anything, either in the cache or beside it.
    EXPECT_TRUE(QDir(m_cacheRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(tree(m_outside).isEmpty());
}

TEST_F(UpdateCacheTest, LinkInsideTheDirectoryIsNotFollowed)
{
    const IXMLNodePtr root = index(kIndex);
    const QString dir = m_cacheRoot + AppDirectoryName(root) + S("/");
    QDir().mkpath(dir);
    // bin, which the index names as a directory, is made a link out of the cache. The check must
    // refuse rather than write through it.
    ASSERT_TRUE(QFile::link(m_outside, dir + S("bin")));
    bool fresh = false;
    EXPECT_THROW(CheckCache(root, fresh), EUnsafeIndexName);
    EXPECT_TRUE(tree(m_outside).isEmpty());
}

TEST_F(UpdateCacheTest, TooDeepNestingIsRefused)
{
    QByteArray xml = "<u>";
    // The loop runs kMaxIndexDepth + 1 times, one level past the limit.
    for (int i = 0; i <= kMaxIndexDepth; ++i)
        xml += "<directory name=\"d\">";
    for (int i = 0; i <= kMaxIndexDepth; ++i)
        xml += "</directory>";
    xml += "</u>";
    bool fresh = false;
    EXPECT_THROW(CheckCache(index(xml.constData()), fresh), EUnsafeIndexName);
}

TEST_F(UpdateCacheTest, IndexTimeAgreesWithTheFullConversion)
{
    // Valid texts include 29 February of the leap years 2024 and 1600, year 1, year 9999, and text
    // after the 14 digits. Each must give the same seconds as the full conversion.
    for (const char *text : {"20240101000000", "20240331023000", "20241027023000", "20240630235959",
                             "19991231000000", "20240229120000", "20240102030405xyz", "00010101000000",
                             "16000229120000", "20000301000000", "21001231235959", "99991231235959"}) {
        EXPECT_EQ(IndexTimeToSecs(S(text)), ParseCompactDateTime(S(text)).toSecsSinceEpoch()) << text;
    }
    // Refused: month 13, the empty text, a wrong length or non-digits, 29 February in 2100 and
    // 2023, 31 April, year 0, hour 24, minute or second 60, and day 0.
    for (const char *bad : {"20241301000000", "", "2024-1-01000000", "2024010100000", "2024$C01000000",
                            "21000229000000", "20230229000000", "20240431000000", "00000101000000", "20240101240000",
                            "20240101006000", "20240101000060", "20240100000000"})
        EXPECT_THROW(IndexTimeToSecs(S(bad)), Exception) << bad;
}

TEST_F(UpdateCacheTest, ArchivesAreUnpackedWhereTheyLie)
{
    QProcess probe;
    // "7zz i" must exit with 0 for the tool to count as usable; otherwise the test is skipped.
    probe.start(S("7zz"), {S("i")});
    if (!probe.waitForFinished() || probe.exitCode() != 0)
        GTEST_SKIP() << "7zz not installed";
    const QString work = m_temp.path() + S("/work/");
    writeFile(work + S("inner.txt"), "inside");
    QProcess zip;
    zip.setWorkingDirectory(work);
    zip.start(S("7zz"), {S("a"), S("-bd"), S("pack.7Z"), S("inner.txt")});
    ASSERT_TRUE(zip.waitForFinished());
    const QString dir = m_temp.path() + S("/app/");
    QDir().mkpath(dir + S("sub"));
    QDir().mkpath(dir + S(".hidden"));
    // The .7Z in sub is unpacked where it lies and left in place, while the copy under .hidden
    // stays packed.
    QFile::copy(work + S("pack.7Z"), dir + S("sub/pack.7Z"));
    QFile::copy(work + S("pack.7Z"), dir + S(".hidden/pack.7z"));
    ExtractArchives(dir);
    EXPECT_EQ(readFile(dir + S("sub/inner.txt")), "inside");
    EXPECT_TRUE(QFile::exists(dir + S("sub/pack.7Z")));
    EXPECT_FALSE(QFile::exists(dir + S(".hidden/inner.txt")));
}

TEST_F(UpdateCacheTest, SizesBeyondFourGigabytesAddUp)
{
    const IXMLNodePtr root = index(R"(<u><file name="a" size="5000000000" modified="20240101000000"/>
                                        <file name="b" size="4294967297" modified="20240101000000"/></u>)");
    bool fresh = false;
    check(root, fresh);
    // 5000000000 + 4294967297 = 9294967297. Both sizes exceed 32 bits, so the total is only right
    // if it is added in 64 bits.
    EXPECT_EQ(root->ReadAttribute(S("total_update_size")), S("9294967297"));
}
