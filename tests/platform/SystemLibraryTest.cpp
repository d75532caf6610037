// Libraries opened by soname at first use: what a missing library or function does.
#include "platform/Exceptions.h"
#include "platform/SystemLibrary.h"
#include "tests/errors/PrintQString.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

decltype(&::zlibVersion) versionFunction = nullptr;
decltype(&::crc32) crcFunction = nullptr;

QString bindError(const char *Soname, std::initializer_list<TSystemFunction> Functions)
{
    try {
        BindSystemLibrary(Soname, Functions);
    } catch (const Exception &error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(SystemLibrary, BindsEveryFunctionOrNone)
{
    versionFunction = nullptr;
    crcFunction = nullptr;
    const QString missingLibrary = bindError("libzorvan-no-such-library.so.7",
                                             {{reinterpret_cast<void **>(&versionFunction), "zlibVersion"}});
    EXPECT_TRUE(missingLibrary.startsWith(QStringLiteral("Cannot load libzorvan-no-such-library.so.7: "))) << missingLibrary.toStdString();
    EXPECT_EQ(versionFunction, nullptr);

    // One function missing: the ones found before it are not bound either.
    const QString missingFunction = bindError("libz.so.1", {{reinterpret_cast<void **>(&versionFunction), "zlibVersion"},
                                                            {reinterpret_cast<void **>(&crcFunction), "zorvan_no_such"}});
    EXPECT_EQ(missingFunction, QStringLiteral("Cannot find zorvan_no_such in libz.so.1"));
    EXPECT_EQ(versionFunction, nullptr);
    EXPECT_EQ(crcFunction, nullptr);

    EXPECT_EQ(bindError("libz.so.1", {{reinterpret_cast<void **>(&versionFunction), "zlibVersion"},
                                      {reinterpret_cast<void **>(&crcFunction), "crc32"}}),
              QString());
    ASSERT_NE(crcFunction, nullptr);
    EXPECT_EQ(crcFunction(0, reinterpret_cast<const Bytef *>("123456789"), 9), 0xCBF43926u);
    EXPECT_STREQ(versionFunction(), zlibVersion());
}
