/*
 * Writes cytometry samples through FcsWriter and checks the exact bytes, a strict format check and
 * a read-back through FcsReader. The fixture gives each test a fresh registry and a temporary
 * folder. Tests load synthetic sample files into the registry, pick rows as (sample, event) points
 * in a derived set, and write them either as an FCS file (writeFcs returns 0 on success and 1 on
 * failure) or as raw float rows (writeBinary returns 1 on success and 0 on failure). Failure tests
 * also check that no partial, temporary or clobbered file stays behind.
 */
#include "data/FcsReader.h"
#include "data/FcsWriter.h"
#include "data/MCV_DataRegistry.h"
#include "data/MCV_DerivedDataPoints.h"
#include "data/ReplacingFile.h"
#include "support/FcsStrictChecker.h"
#include "support/FcsTestFile.h"
#include "support/RegistryTestData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Gives the native in-memory bytes of the floats, so comparisons are bit-exact: -0.0f differs from
// 0.0f, and a NaN compares equal to itself.
std::string floatBytes(const std::vector<float>& values)
{
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

class FcsWriterTest : public ::testing::Test
{
protected:
    // Each test starts from a fresh registry, and TearDown drops it, so loaded samples and
    // appended channels never leak between tests.
    void SetUp() override
    {
        registry = RegistryTestData::freshRegistry();
        folder = dir.path().toStdString();
    }
    void TearDown() override { RegistryTestData::dropRegistry(); }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    /// Loads a sample of `parameters` columns with the given values and keywords.
    void load(const std::string& name, int parameters, const std::vector<float>& values,
              const std::vector<std::pair<std::string, std::string>>& keywords = {})
    {
        // The values are row-major with `parameters` floats per event. For example, 2 parameters
        // and {1,2,3,4} give event 0 = (1,2) and event 1 = (3,4).
        ASSERT_EQ(registry->loadFcsFile(RegistryTestData::writeFcs(folder, name, parameters, values, keywords)),
                  FcsErrorNone);
    }

    // The set is filled in the given order, and writers emit rows in that order, not sorted by
    // sample or event.
    MCV_DerivedDataPoints* pointsSet(const std::vector<MCV_PointIndex>& points)
    {
        MCV_DerivedDataPoints* set = registry->createPointsData("Set", false);
        set->setPoints(points, false);
        return set;
    }

    // The writer takes the registry's merged header, so appended channels and header edits made
    // after loading show up in the written TEXT.
    int writeFcs(MCV_DerivedDataPoints* set, const std::string& file)
    {
        FcsWriter writer;
        writer.setData(set);
        writer.setHeader(registry->mergedHeader());
        return writer.writeFcs(file);
    }

    int writeBinary(MCV_DerivedDataPoints* set, const std::string& file, const std::vector<int>& parameters,
                    int mode)
    {
        FcsWriter writer;
        writer.setData(set);
        writer.setHeader(registry->mergedHeader());
        return writer.writeBinary(file, parameters, mode);
    }

    /// Reads a written file back through the program's reader.
    int readBack(const std::string& file, FcsHeader& header, std::vector<float>& values)
    {
        header.setFileName(file);
        float* block = nullptr;
        FcsReader reader;
        const int code = reader.read(&block, header);
        if (code == FcsErrorNone) {
            // The reader returns a newly allocated block of eventCount × parameterCount floats. It
            // is copied out and freed here, and it is only touched on success.
            values.assign(block, block + static_cast<std::size_t>(header.eventCount()) * header.parameterCount());
            delete[] block;
        }
        return code;
    }

    static void expectValidFcs(const std::string& file)
    {
        // checkFile returns one message per format problem, so an empty list means the file passed
        // every check.
        const std::vector<std::string> problems = FcsStrictChecker::checkFile(file);
        EXPECT_TRUE(problems.empty()) << file << ":\n" << FcsStrictChecker::join(problems);
    }

    // The temporary folder is removed with the fixture, so files written under `folder` are
    // cleaned up after each test.
    QTemporaryDir dir;
    std::string folder;
    MCV_DataRegistry* registry = nullptr;
};

} // namespace

TEST_F(FcsWriterTest, WritesTheGoldenFcs31File)
{
    // Two parameters make three events: (1.5,-2), (0.25,1e6) and (-0,3).
    load("s.fcs", 2, {1.5f, -2.0f, 0.25f, 1.0e6f, -0.0f, 3.0f});
    // The points pick events 2, 0, 1, so DATA holds -0,3,1.5,-2,0.25,1e6: 3 events × 2 parameters
    // × 4 bytes = 24 bytes, which is offsets 503 to 526 inclusive.
    MCV_DerivedDataPoints* set = pointsSet({{0, 2}, {0, 0}, {0, 1}});
    ASSERT_EQ(writeFcs(set, path("golden.fcs")), 0);

    // The 58 header characters plus 42 spaces make 100 bytes, so TEXT starts at offset 100. It
    // ends at 502, padded with spaces after its last delimiter, and the ANALYSIS and STEXT offsets
    // are all zero.
    const std::string golden =
        std::string("FCS3.1         100     502       0       0       0       0") + std::string(42, ' ')
        + "\\$BEGINANALYSIS\\0\\$ENDANALYSIS\\0\\$BEGINSTEXT\\0\\$ENDSTEXT\\0\\$NEXTDATA\\0"
          "\\$TOT\\3\\$PAR\\2\\FCSversion\\3.1\\CREATOR\\Vessarine FCS writer\\$COM\\Vessarine FCS writer"
          "\\FILENAME\\golden.fcs\\GUID\\1.fcs\\ORIGINALGUID\\1.fcs\\$BYTEORD\\1,2,3,4\\$DATATYPE\\F\\$MODE\\L"
          "\\$P1B\\32\\$P1N\\P1\\$P1S\\Marker 1\\$P1R\\1024\\$P1E\\0,0"
          "\\$P2B\\32\\$P2N\\P2\\$P2S\\Marker 2\\$P2R\\1024\\$P2E\\0,0"
          "\\$BEGINDATA\\503\\$ENDDATA\\526\\"
        + std::string(35, ' ') + floatBytes({-0.0f, 3.0f, 1.5f, -2.0f, 0.25f, 1.0e6f});
    EXPECT_EQ(FcsTestFile::readBytes(path("golden.fcs")), golden);
    expectValidFcs(path("golden.fcs"));
}

TEST_F(FcsWriterTest, RoundTripsNamesAndValuesBitIdentically)
{
    // Special values (NaN, infinities, a denormal, negative zero) must survive unchanged, which is
    // why the data are compared with floatBytes rather than float equality.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> first = {nan, -inf, std::numeric_limits<float>::denorm_min(), -0.0f, 1e-38f, 7.0f};
    const std::vector<float> second = {3.25f, -1e30f, 0.1f, 42.0f, -7.5f, 8.0f};
    // Non-ASCII names move the data offsets if lengths are counted in
    // characters; names holding the delimiter must be escaped.
    const std::vector<std::pair<std::string, std::string>> keywords = {
        {"$P1N", "CD3\xce\xb1\xe2\x80\x93"}, {"$P1S", "Gr\xc3\xb6\xc3\x9f" "e \xe6\xb8\xac\xe5\xae\x9a"},
        {"$P2N", "a\\b"}, {"$P2S", "\\lead and trail\\"}};
    load("one.fcs", 2, first, keywords);
    load("two.fcs", 2, second, keywords);
    // Appending a channel makes three parameters per event, and the writer includes it as $P3.
    registry->appendChannels({"VSRNE_ST"}, -1.0f);
    MCV_DerivedDataPoints* set = pointsSet({{1, 2}, {0, 0}, {0, 1}, {1, 0}, {0, 2}});
    ASSERT_EQ(writeFcs(set, path("round.fcs")), 0);
    expectValidFcs(path("round.fcs"));

    FcsHeader header;
    std::vector<float> values;
    ASSERT_EQ(readBack(path("round.fcs"), header, values), FcsErrorNone);
    ASSERT_EQ(header.parameterCount(), 3u);
    EXPECT_EQ(header.parameters()[0].shortName, keywords[0].second);
    EXPECT_EQ(header.parameters()[0].longName, keywords[1].second);
    EXPECT_EQ(header.parameters()[1].shortName, "a\\b");
    EXPECT_EQ(header.parameters()[1].longName, "\\lead and trail\\");
    EXPECT_EQ(header.parameters()[2].shortName, "VSRNE_ST");
    EXPECT_EQ(header.parameters()[2].exponent, 1.0);

    std::vector<float> expected;
    // The expected rows are taken straight from the registry's memory, which includes the appended
    // channel, in the set's point order.
    const int64_t width = registry->parameterCount();
    for (const MCV_PointIndex& p : set->points()) {
        const float* row = registry->sampleData(p.sampleIndex) + p.eventIndex * width;
        expected.insert(expected.end(), row, row + width);
    }
    EXPECT_EQ(floatBytes(values), floatBytes(expected));
    EXPECT_EQ(expected[2], 1.0f);  // sample tag of sample 1
}

TEST_F(FcsWriterTest, TextFieldsFollowTheLayout)
{
    // An empty $P2S and the exponent "4,1" are given on purpose, to check how the writer rewrites
    // them.
    load("s.fcs", 2, {1, 2, 3, 4}, {{"$P2S", ""}, {"$P2E", "4,1"}});
    registry->appendChannels({"VSRNE_TsneX"}, 0.0f);
    // Editing the merged header after loading must reach the file, so its 2.5 exponent appears as
    // "2,5".
    registry->mergedHeader()->parameters()[0].exponent = 2.5;
    MCV_DerivedDataPoints* set = pointsSet({{0, 1}});
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_EQ(writeFcs(set, path("sub/layout.fcs")), 0);
    expectValidFcs(path("sub/layout.fcs"));

    FcsStrictChecker::Keywords keywords;
    FcsStrictChecker::checkFile(path("sub/layout.fcs"), &keywords);
    EXPECT_EQ(keywords["FILENAME"], "layout.fcs");
    EXPECT_EQ(keywords["$P2S"], " ");  // never an empty value
    EXPECT_EQ(keywords["$P1E"], "2,5");
    EXPECT_EQ(keywords["$P2E"], "4,0");
    EXPECT_EQ(keywords["$P3E"], "1,0");
    EXPECT_EQ(keywords["$P3R"], "0");
    const std::string bytes = FcsTestFile::readBytes(path("sub/layout.fcs"));
    // Bytes 18 to 25 of the HEADER hold the TEXT end offset, the last byte that belongs to TEXT.
    const std::size_t textEnd = std::stoul(bytes.substr(18, 8));
    EXPECT_EQ(bytes[textEnd], ' ');  // the TEXT is padded after its closing delimiter

    // Only a slash separates folders: a backslash belongs to the file name.
    ASSERT_EQ(writeFcs(set, path("sub/back\\slash.fcs")), 0);
    FcsStrictChecker::checkFile(path("sub/back\\slash.fcs"), &keywords);
    EXPECT_EQ(keywords["FILENAME"], "back\\slash.fcs");

    // A path without any folder gives the whole path as FILENAME.
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process, so it is restored before the ASSERT.
    // Otherwise a failing assertion would return with the directory still changed.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const int result = writeFcs(set, "plain.fcs");
    QDir::setCurrent(previous);
    ASSERT_EQ(result, 0);
    FcsStrictChecker::checkFile(path("plain.fcs"), &keywords);
    EXPECT_EQ(keywords["FILENAME"], "plain.fcs");
}

TEST_F(FcsWriterTest, EmptySetWritesZeroDataOffsets)
{
    load("s.fcs", 2, {1, 2});
    // With no points there are no events, and the reader must still accept the file with $TOT 0.
    MCV_DerivedDataPoints* set = pointsSet({});
    ASSERT_EQ(writeFcs(set, path("empty.fcs")), 0);
    expectValidFcs(path("empty.fcs"));
    FcsHeader header;
    std::vector<float> values;
    ASSERT_EQ(readBack(path("empty.fcs"), header, values), FcsErrorNone);
    EXPECT_EQ(header.eventCount(), 0);
}

TEST_F(FcsWriterTest, FailedWritesReportFailureAndLeaveNoFile)
{
    load("s.fcs", 2, {1, 2, 3, 4});
    MCV_DerivedDataPoints* set = pointsSet({{0, 0}, {0, 1}});

    // Writes to /dev/full fail once data is flushed. The two writers report failure with opposite
    // codes.
    EXPECT_EQ(writeFcs(set, "/dev/full"), 1);
    EXPECT_EQ(writeBinary(set, "/dev/full", {0}, 0), 0);
    struct stat device;
    // The writer must not delete a target it failed to write when that target is a device.
    ASSERT_EQ(stat("/dev/full", &device), 0);  // never removed
    EXPECT_TRUE(S_ISCHR(device.st_mode));

    EXPECT_EQ(writeFcs(set, path("missing/x.fcs")), 1);
    // The temporary folder itself is a directory, so writing to it must fail.
    EXPECT_EQ(writeFcs(set, folder), 1);

    FcsWriter unset;
    // A writer without data refuses to write and creates no file.
    EXPECT_EQ(unset.writeFcs(path("unset.fcs")), 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("unset.fcs"))));

    // A point outside the loaded samples is refused before anything is written.
    MCV_DerivedDataPoints* bad = registry->createPointsData("Bad", false);
    // The sample has 2 events (4 values, 2 parameters), so event index 2 is out of range.
    bad->setPoints({{0, 2}}, false);
    EXPECT_EQ(writeFcs(bad, path("bad.fcs")), 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("bad.fcs"))));

    // A write that fails half-way (file size limit) removes the partial file.
    load("big.fcs", 2, std::vector<float>(200000, 1.0f));
    std::vector<MCV_PointIndex> many;
    for (int e = 0; e < 100000; ++e)
        many.push_back({1, e});
    MCV_DerivedDataPoints* large = pointsSet(many);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of killing the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    // A failed replace keeps the file that was there.
    ASSERT_TRUE(FcsTestFile::writeBytes(path("kept.fcs"), "precious"));
    ASSERT_TRUE(FcsTestFile::writeBytes(path("kept.bin"), "raw"));
    // The limit is applied only after the kept files are written, and it is restored before any
    // expectation, so only the four writes below are capped.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int fcsResult = writeFcs(large, path("partial.fcs"));
    const int rawResult = writeBinary(large, path("partial.bin"), {0, 1}, 0);
    const int replaceResult = writeFcs(large, path("kept.fcs"));
    const int rawReplaceResult = writeBinary(large, path("kept.bin"), {0, 1}, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(fcsResult, 1);
    EXPECT_EQ(rawResult, 0);
    EXPECT_EQ(replaceResult, 1);
    EXPECT_EQ(rawReplaceResult, 0);
    EXPECT_EQ(FcsTestFile::readBytes(path("kept.fcs")), "precious");
    EXPECT_EQ(FcsTestFile::readBytes(path("kept.bin")), "raw");
    // Neither the new files nor temporary ones are left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"big.fcs", "kept.bin", "kept.fcs", "s.fcs"}));

    // The same write without the limit succeeds; a replaced file keeps its permissions.
    EXPECT_EQ(writeFcs(large, path("partial.fcs")), 0);
    expectValidFcs(path("partial.fcs"));
    // The mode is changed away from the default, so the check after the replace shows the old
    // permissions were carried over.
    ASSERT_EQ(chmod(path("kept.fcs").c_str(), 0640), 0);
    EXPECT_EQ(writeFcs(large, path("kept.fcs")), 0);
    expectValidFcs(path("kept.fcs"));
    struct stat kept;
    ASSERT_EQ(stat(path("kept.fcs").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0640u);
}

TEST_F(FcsWriterTest, PathsThatWouldDestroyDataAreRefused)
{
    load("s.fcs", 2, {1, 2, 3, 4});
    const std::string source = FcsTestFile::readBytes(path("s.fcs"));
    MCV_DerivedDataPoints* set = pointsSet({{0, 1}});
    // A symbolic link reaches the loaded sample's file under a different name.
    ASSERT_TRUE(QFile::link(QString::fromStdString(path("s.fcs")), QString::fromStdString(path("link.fcs"))));

    // A loaded sample's own file, however it is named, is never written over.
    for (const std::string& target : {path("s.fcs"), folder + "/./s.fcs", path("link.fcs")}) {
        // Plain path comparison is not enough. The source file must be recognised through "./" and
        // through a link, and stdout is captured to check the refusal message.
        testing::internal::CaptureStdout();
        EXPECT_EQ(writeFcs(set, target), 1) << target;
        EXPECT_EQ(writeBinary(set, target, {0}, 0), 0) << target;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("is the file of the loaded sample"), std::string::npos);
    }
    // Nor by the text, image and side-file writers, which share the one write path.
    testing::internal::CaptureStdout();
    // The length 9 is the length of "Subset,P1". The exact message, naming both the given path and
    // the sample's file, is checked.
    EXPECT_FALSE(ReplacingFile::writeAll(path("link.fcs"), "Subset,P1", 9));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not write " + path("link.fcs") + ": it is the file of the loaded sample " + path("s.fcs")
                  + "; nothing was written.\n");
    EXPECT_EQ(FcsTestFile::readBytes(path("s.fcs")), source);

    // A NUL would cut the path short: refused, and nothing is written at the shorter path.
    const std::string cut = path("cut.fcs") + std::string(1, '\0') + ".bak";
    EXPECT_EQ(writeFcs(set, cut), 1);
    EXPECT_EQ(writeBinary(set, cut, {0}, 0), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("cut.fcs"))));
    EXPECT_EQ(writeFcs(set, ""), 1);
    // An existing target that cannot be written is refused for the system's reason.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReplacingFile::writeAll(folder, "x", 1));
    // The reason comes from the system error text for a directory target.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not write " + folder + ": Is a directory; nothing was written.\n");
}

TEST_F(FcsWriterTest, EdgeDelimitersLatin1AndCommasAreWrittenConformantly)
{
    // Names as older files and users give them: a leading or trailing
    // backslash, "|" inside, Latin-1 bytes, a comma in a short name, and
    // values that end in or are another keyword's text.
    const std::vector<std::pair<std::string, std::string>> keywords = {
        {"$P1N", "\\lead"}, {"$P1S", "Gr\xf6\xdf" "e"}, {"$P2N", "CD3,CD4$P3N"},
        {"$P2S", "a|b trail\\"}, {"$P3N", "\xb5m"}, {"$P3S", "$P1N"}};
    // Three parameters give events (1,2,3) and (4,5,6).
    load("s.fcs", 3, {1, 2, 3, 4, 5, 6}, keywords);
    testing::internal::CaptureStdout();
    ASSERT_EQ(writeFcs(pointsSet({{0, 1}, {0, 0}}), path("names.fcs")), 0);
    // A comma in a short name is replaced with "_", and the change is reported on stdout.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\"CD3,CD4$P3N\" written as \"CD3_CD4$P3N\""),
              std::string::npos);
    expectValidFcs(path("names.fcs"));
    // "\\" stands at an edge and "|" occurs: the next delimiter is taken.
    EXPECT_EQ(FcsTestFile::readBytes(path("names.fcs"))[100], '/');

    FcsHeader header;
    std::vector<float> values;
    ASSERT_EQ(readBack(path("names.fcs"), header, values), FcsErrorNone);
    // nameList(0) gives the short names and nameList(1) the long names. Latin-1 bytes come back as
    // their UTF-8 encodings.
    EXPECT_EQ(header.nameList(0), (std::vector<std::string>{"\\lead", "CD3_CD4$P3N", "\xc2\xb5m"}));
    EXPECT_EQ(header.nameList(1), (std::vector<std::string>{"Gr\xc3\xb6\xc3\x9f" "e", "a|b trail\\", "$P1N"}));
    // The points {0,1} then {0,0} put event 1 before event 0.
    EXPECT_EQ(values, (std::vector<float>{4, 5, 6, 1, 2, 3}));
}

TEST_F(FcsWriterTest, NamesWithEveryDelimiterAtAnEdgeStillGiveAStrictFile)
{
    // Each accepted delimiter begins or ends some name: none can stay at the
    // edge of a value, so backslash is taken and becomes "_" where it does.
    const std::vector<std::pair<std::string, std::string>> keywords = {
        {"$P1N", "\\lead"}, {"$P1S", "a|"}, {"$P2N", "/b"}, {"$P2S", "c!"}, {"$P3N", "\fd"}, {"$P3S", "in\\side\\"}};
    // This is the fallback case: no candidate delimiter is free of an edge, so the backslash is
    // used, and only backslashes at an edge become "_".
    load("s.fcs", 3, {1, 2, 3, 4, 5, 6}, keywords);
    testing::internal::CaptureStdout();
    ASSERT_EQ(writeFcs(pointsSet({{0, 0}, {0, 1}}), path("edges.fcs")), 0);
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("Value \"\\lead\" of $P1N written as \"_lead\""), std::string::npos) << lines;
    expectValidFcs(path("edges.fcs"));

    FcsHeader header;
    std::vector<float> values;
    ASSERT_EQ(readBack(path("edges.fcs"), header, values), FcsErrorNone);
    EXPECT_EQ(header.nameList(0), (std::vector<std::string>{"_lead", "/b", "\fd"}));
    // The inner backslash of "in\\side\\" is kept, since the writer can escape it by doubling.
    // Only the trailing one is replaced.
    EXPECT_EQ(header.nameList(1), (std::vector<std::string>{"a|", "c!", "in\\side_"}));
    EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(FcsWriterTest, RawFloatRowsHoldTheChosenParametersInAscendingOrder)
{
    // Event 0 is (1,2,3) and event 1 is (4,5,6). The points write event 1 first.
    load("s.fcs", 3, {1, 2, 3, 4, 5, 6});
    MCV_DerivedDataPoints* set = pointsSet({{0, 1}, {0, 0}});
    // The parameters {2,0} are sorted to {0,2}, so each row holds parameters 0 and 2: (4,6) then
    // (1,3).
    ASSERT_EQ(writeBinary(set, path("rows.bin"), {2, 0}, 0), 1);
    EXPECT_EQ(FcsTestFile::readBytes(path("rows.bin")), floatBytes({4, 6, 1, 3}));

    // A repeated index counts once; the row's last slot stays 0.
    ASSERT_EQ(writeBinary(set, path("repeat.bin"), {1, 1}, 0), 1);
    // The row width is the length of the list (2), but only parameter 1 is filled, giving (5,0)
    // and (2,0).
    EXPECT_EQ(FcsTestFile::readBytes(path("repeat.bin")), floatBytes({5, 0, 2, 0}));

    // Index 3 is past the 3 parameters, -1 is negative, and mode 2 is not accepted. Each is
    // refused, and no file is created.
    EXPECT_EQ(writeBinary(set, path("index.bin"), {3}, 0), 0);
    EXPECT_EQ(writeBinary(set, path("index.bin"), {-1}, 0), 0);
    EXPECT_EQ(writeBinary(set, path("index.bin"), {0}, 2), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("index.bin"))));
}

TEST_F(FcsWriterTest, PerSampleRawFilesLandBesideTheChosenPath)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("a"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("b"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
    load("a/donor.fcs", 2, {1, 2, 3, 4});
    load("b/donor.fcs", 2, {5, 6, 7, 8});
    load("other.fcs", 2, {9, 10});
    // Sample 0 gets point (0,0), sample 1 gets (1,1) then (1,0), and sample 2 gets no points.
    MCV_DerivedDataPoints* set = pointsSet({{1, 1}, {0, 0}, {1, 0}});

    EXPECT_EQ(writeBinary(set, path("out/export.bin"), {}, 1), 0);  // no markers: nothing written
    EXPECT_TRUE(QDir(QString::fromStdString(path("out"))).isEmpty());

    // Mode 1 writes one file per sample, named after the chosen file plus the sample's base name.
    // The second "donor" gets a "-2" suffix so it does not overwrite the first.
    ASSERT_EQ(writeBinary(set, path("out/export.bin"), {1}, 1), 1);
    EXPECT_EQ(FcsTestFile::readBytes(path("out/export-donor.bin")), floatBytes({2}));
    // Parameter 1 of events 1 and 0 of the second donor is 8 then 6, kept in set order.
    EXPECT_EQ(FcsTestFile::readBytes(path("out/export-donor-2.bin")), floatBytes({8, 6}));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path("out/export-other.bin"))).exists());
    // A sample with no points still gets its file, which is empty.
    EXPECT_EQ(QFileInfo(QString::fromStdString(path("out/export-other.bin"))).size(), 0);
    EXPECT_EQ(QDir(QString::fromStdString(path("out"))).entryList(QDir::Files).size(), 3);

    // A missing output folder makes the per-sample write fail.
    EXPECT_EQ(writeBinary(set, path("nowhere/export.bin"), {1}, 1), 0);
}

TEST_F(FcsWriterTest, StrictCheckerCatchesBrokenFiles)
{
    load("s.fcs", 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(writeFcs(pointsSet({{0, 0}, {0, 1}, {0, 2}}), path("good.fcs")), 0);
    const std::string good = FcsTestFile::readBytes(path("good.fcs"));
    ASSERT_TRUE(FcsStrictChecker::check(good).empty());

    // Each case changes one spot in a known-good file. The `from` text must occur in it, or
    // replace throws out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string bytes = good;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    auto expectProblem = [](const std::string& bytes, const std::string& expected) {
        const std::string problems = FcsStrictChecker::join(FcsStrictChecker::check(bytes));
        EXPECT_NE(problems.find(expected), std::string::npos) << "expected \"" << expected << "\" in:\n" << problems;
    };
    // $TOT 4 with $PAR 2 asks for 4 × 2 × 4 = 32 data bytes, but only 24 were written.
    expectProblem(replaced("$TOT\\3", "$TOT\\4"), "DATA segment is 24 bytes, $TOT x $PAR x 4 is 32");
    // HEADER offsets must be right-aligned in their 8-byte fields, so a left-aligned 100 is
    // rejected.
    expectProblem(replaced("     100", "100     "), "HEADER TEXT start");
    // Changing the value L to a backslash leaves an odd-length run of delimiters, which cannot be
    // read as escaped pairs.
    expectProblem(replaced("\\$MODE\\L", "\\$MODE\\\\"), "odd number");
    expectProblem(replaced("Marker 1", "Mark\\r 1"), "odd number");
    expectProblem(replaced("$P2R\\1024", "$P3R\\1024"), "$P3R names a parameter beyond $PAR");
    expectProblem(replaced("$P1N\\P1", "$P1N\\,1"), "$P1N holds a comma");
    expectProblem(replaced("\\P2\\", "\\\xc3\x28\\"), "value of $P2N is not UTF-8");
    // Cutting the last byte makes DATA end past the file, and an extra byte is reported as
    // trailing data.
    expectProblem(good.substr(0, good.size() - 1), "runs past the end");
    expectProblem(good + "x", "1 stray bytes");
    expectProblem(replaced("$BYTEORD\\1,2,3,4", "$BYTEORD\\4,3,2,1"), "$BYTEORD is \"4,3,2,1\"");
    // A value beginning or ending with the delimiter, doubled as FCS 3.1 escapes it.
    expectProblem(replaced("Marker 1", "\\\\lead"), "3 delimiters in a row");
    expectProblem(replaced("Marker 1", "trail\\\\"), "3 delimiters in a row");
}
