/*
 * Keeps a table of test runners by name, filled through registerTest() before main() starts;
 * main() then runs the one its first argument names and returns its result, or lists the names and
 * returns 2.
 */
#include "support/TestMain.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace orvanta::test {

namespace {

// Built on first use, so registration works in whatever order the sources are initialised.
std::map<std::string, TestRunner> &registeredTests()
{
    static std::map<std::string, TestRunner> tests;
    return tests;
}

std::string testNameOf(const char *sourceFile)
{
    std::string name(sourceFile);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // Cuts at the first dot: "/a/tst_library.cpp" gives "tst_library".
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

bool registerTest(const char *sourceFile, TestRunner run)
{
    // A name already taken keeps its first runner, and the result is false.
    return registeredTests().emplace(testNameOf(sourceFile), run).second;
}

} // namespace orvanta::test

int main(int argc, char *argv[])
{
    const auto &tests = orvanta::test::registeredTests();
    const auto found = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (found == tests.end()) {
        std::fprintf(stderr, "Usage: %s <test> [Qt Test options]\nTests:\n", argv[0]);
        for (const auto &test : tests)
            std::fprintf(stderr, "  %s\n", test.first.c_str());
        return 2;
    }
    // Qt Test sees the program name and its own options only.
    std::vector<char *> arguments{argv[0]};
    // A test was found, so argc is at least 2 and this range is valid, if perhaps empty.
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    return found->second(int(arguments.size()) - 1, arguments.data());
}
