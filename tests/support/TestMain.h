#pragma once

// The tests of one area build into one executable (one link, one moc run),
// while CTest still runs each test in a process of its own: the executable's
// first argument names the test ("tst_library"), the rest go to Qt Test.
//
// Test sources keep Qt's QTEST_MAIN and QTEST_GUILESS_MAIN. This header is
// part of every test's precompiled header, so those macros register the test
// under its file name instead of defining main(); the application object
// (QApplication or QCoreApplication) is the one the macro asks for.

#include <QtTest/QtTest>

namespace orvanta::test {

using TestRunner = int (*)(int argc, char *argv[]);

// Called once per test source during static initialisation; `sourceFile` is
// the test's __FILE__, whose base name without suffix names the test.
bool registerTest(const char *sourceFile, TestRunner run);

} // namespace orvanta::test

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                 \
    namespace orvanta_registered_##TestObject {                                                             \
    int runRegisteredTest(int argc, char *argv[])                                                           \
    {                                                                                                       \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                  \
        __VA_ARGS__                                                                                         \
        TestObject tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                          \
        return QTest::qExec(&tc, argc, argv);                                                               \
    }                                                                                                       \
    const bool testRegistered = ::orvanta::test::registerTest(__FILE__, runRegisteredTest);                 \
    }
