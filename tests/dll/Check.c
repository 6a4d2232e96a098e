/*
 * Runs tests and counts one as failed, once, when the shared failure count changed while it ran;
 * the summary turns that into the exit code.
 */
#include "tests/dll/Check.h"

int CheckFailures;
int CheckCount;
static int Tests, FailedTests;

void RunTest(const char *name, TestFn test)
{
    int before = CheckFailures;
    ++Tests;
    test();
    if (CheckFailures != before)
        ++FailedTests;
    printf("[%s] %s\n", CheckFailures == before ? "  OK  " : "FAILED", name);
    fflush(stdout);
}

int CheckSummary(void)
{
    printf("%d tests, %d checks, %d failed tests\n", Tests, CheckCount, FailedTests);
    return FailedTests ? 1 : 0;
}
