/* A minimal test runner for the C tests of the real DLL. */
#ifndef CHECK_H
#define CHECK_H

#include <stdio.h>

/* The macros below raise these from whichever file uses them; RunTest compares CheckFailures
   before and after a test to decide its outcome. */
extern int CheckFailures;
extern int CheckCount;

/* A failed check is counted and printed but does not leave the test, so code after it must still
   guard a pointer that was checked. The do/while (0) makes the macro a single statement, usable in
   an unbraced if/else. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        ++CheckCount;                                                                              \
        if (!(cond)) {                                                                             \
            ++CheckFailures;                                                                       \
            printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                        \
        }                                                                                          \
    } while (0)

/* Each operand is evaluated once and widened to long long before comparing, so an int32_t -1
   equals a long long -1, but a uint32_t 0xFFFFFFFF does not. A failure prints source text and
   values, as in "JobCount() == 1 (2 != 1)". */
#define CHECK_EQ_INT(a, b)                                                                         \
    do {                                                                                           \
        long long check_a_ = (long long)(a), check_b_ = (long long)(b);                            \
        ++CheckCount;                                                                              \
        if (check_a_ != check_b_) {                                                                \
            ++CheckFailures;                                                                       \
            printf("%s:%d: check failed: %s == %s (%lld != %lld)\n", __FILE__, __LINE__, #a, #b,   \
                   check_a_, check_b_);                                                            \
        }                                                                                          \
    } while (0)

/* A null on either side fails, even when both are null, and is printed as (null). The using file
   needs strcmp declared, from <string.h>. */
#define CHECK_EQ_STR(a, b)                                                                         \
    do {                                                                                           \
        const char *check_a_ = (a), *check_b_ = (b);                                               \
        ++CheckCount;                                                                              \
        if (!check_a_ || !check_b_ || strcmp(check_a_, check_b_) != 0) {                           \
            ++CheckFailures;                                                                       \
            printf("%s:%d: check failed: %s == \"%s\" (got \"%s\")\n", __FILE__, __LINE__, #a,     \
                   check_b_ ? check_b_ : "(null)", check_a_ ? check_a_ : "(null)");                \
        }                                                                                          \
    } while (0)

typedef void (*TestFn)(void);
/* Runs one test and prints its name and outcome. */
void RunTest(const char *name, TestFn test);
/* The function's own name becomes the printed label: RUN(Foo) calls RunTest("Foo", Foo). */
#define RUN(test) RunTest(#test, test)
/* Prints the summary; the process exit code. */
int CheckSummary(void);

#endif
