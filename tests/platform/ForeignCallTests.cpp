// Structured exceptions raised inside a guarded call come back as C++ exceptions at the call site,
// with our own frames intact and the thread's exception chain as it was.
#include "platform/ForeignCall.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

using platform::CallForeign;
using platform::TForeignFault;

namespace {

NT_TIB *ThreadBlock()
{
    NT_TIB *block;
    asm volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

// Runs `call` through the guard and answers the fault it ended with.
TForeignFault FaultOf(const std::function<void()> &call)
{
    try {
        CallForeign(call);
    } catch (const TForeignFault &fault) {
        return fault;
    }
    ADD_FAILURE() << "the call ended without a fault";
    return {};
}

volatile int Zero = 0, One = 1;
volatile int Sink;
volatile int *volatile NilPointer = nullptr;

#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int Recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + pad[0];
}

std::string ThisModule()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    return name.substr(name.find_last_of("\\/") + 1);
}

} // namespace

TEST(ForeignCall, EachKindOfFaultArrivesAsAForeignFault)
{
    struct TCase {
        const char *Name;
        std::function<void()> Call;
        DWORD Code;
        TForeignFault::TAccess Access;
        const char *Text; // part of what()
    };
    const TCase cases[] = {
        {"nil read", [] { Sink = *NilPointer; }, EXCEPTION_ACCESS_VIOLATION, TForeignFault::TAccess::Read,
         "access violation reading address 0x00000000"},
        {"nil write", [] { *NilPointer = 1; }, EXCEPTION_ACCESS_VIOLATION, TForeignFault::TAccess::Write,
         "access violation writing address 0x00000000"},
        {"divide by zero", [] { Sink = One / Zero; }, EXCEPTION_INT_DIVIDE_BY_ZERO, TForeignFault::TAccess::None,
         "integer divide by zero at 0x"},
        {"foreign code", [] { RaiseException(0xE0001234, 0, 0, nullptr); }, 0xE0001234,
         TForeignFault::TAccess::None, "exception 0xE0001234 at 0x"},
        {"another compiler's C++ exception", [] { RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr); },
         0xE06D7363, TForeignFault::TAccess::None, "C++ exception of another compiler"},
    };
    void *const chain = ThreadBlock()->ExceptionList;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TForeignFault fault = FaultOf(c.Call);
        EXPECT_EQ(fault.Code, c.Code);
        EXPECT_EQ(fault.Access, c.Access);
        EXPECT_NE(std::string(fault.what()).find(c.Text), std::string::npos) << fault.what();
        EXPECT_FALSE(fault.Module.empty());
        EXPECT_EQ(ThreadBlock()->ExceptionList, chain);
    }
    // A fault in this program's own code names this program.
    EXPECT_EQ(FaultOf([] { *NilPointer = 1; }).Module, ThisModule());
}

TEST(ForeignCall, OurFramesUnwindAsForAnyCppException)
{
    int destroyed = 0;
    struct TCounted {
        int &Count;
        ~TCounted() { ++Count; }
    };
    auto middle = [&] {
        TCounted outer{destroyed};
        CallForeign([] { RaiseException(0xE0000001, 0, 0, nullptr); });
        ADD_FAILURE() << "the call went on after the fault";
    };
    EXPECT_THROW(middle(), TForeignFault);
    EXPECT_EQ(destroyed, 1);
}

TEST(ForeignCall, ResultsAndOurOwnExceptionsPassThrough)
{
    void *const chain = ThreadBlock()->ExceptionList;
    EXPECT_EQ(CallForeign([] { return 42; }), 42);
    EXPECT_THROW(CallForeign([] { throw std::runtime_error("ours"); }), std::runtime_error);
    EXPECT_EQ(ThreadBlock()->ExceptionList, chain);
}

TEST(ForeignCall, TheInnermostGuardTakesTheFault)
{
    bool innerCaught = false;
    CallForeign([&] {
        try {
            CallForeign([] { *NilPointer = 2; });
        } catch (const TForeignFault &) {
            innerCaught = true;
        }
    });
    EXPECT_TRUE(innerCaught);
    // The outer guard is still in place for a fault after the inner one.
    EXPECT_THROW(CallForeign([] {
                     CallForeign([] {});
                     *NilPointer = 3;
                 }),
                 TForeignFault);
}

TEST(ForeignCall, StackOverflowLeavesTheGuardPageArmed)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(FaultOf([] { Recurse(0); }).Code, static_cast<uint32_t>(EXCEPTION_STACK_OVERFLOW));
    }
}

namespace {

// The x87 environment as fnstenv stores it; only the first three words matter here.
struct TFpuEnvironment {
    uint16_t Control, Unused1, Status, Unused2, Tag, Unused3;
    uint32_t Rest[4];
};

TFpuEnvironment FpuEnvironment()
{
    TFpuEnvironment env;
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env) : : "memory"); // fnstenv masks; fldenv undoes it
    return env;
}

// A routine that faults in the middle of floating-point work: its own control word (single
// precision, rounding toward zero) and every register of the stack pushed, none popped.
__attribute__((noinline)) void FaultInFloatingPointWork()
{
    const uint16_t control = 0x0C7F;
    asm volatile("fldcw %0\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1" : : "m"(control));
    *NilPointer = 4;
}

volatile double Numerator = 1.0, Denominator = 3.0;

void SetFpuControl(uint16_t control) { asm volatile("fldcw %0" : : "m"(control)); }

} // namespace

TEST(ForeignCall, TheFloatingPointUnitIsAsBeforeAfterAFault)
{
    // The caller's own precision and rounding come back, not the x87 defaults: a thread of another
    // compiler's program runs with 53-bit precision, and a caller may round its own way.
    const uint16_t startControl = FpuEnvironment().Control;
    for (const uint16_t callerControl : {uint16_t{0x037F}, uint16_t{0x027F}, uint16_t{0x0A7F}}) {
        SCOPED_TRACE(testing::Message() << "caller's control word 0x" << std::hex << callerControl);
        SetFpuControl(callerControl);
        const volatile double third = Numerator / Denominator; // stored: no excess precision
        const TFpuEnvironment before = FpuEnvironment();
        EXPECT_THROW(CallForeign([] { FaultInFloatingPointWork(); }), TForeignFault);
        const TFpuEnvironment after = FpuEnvironment();
        SetFpuControl(startControl);
        EXPECT_EQ(after.Control, before.Control) << "the caller's precision and rounding";
        EXPECT_EQ(after.Tag, 0xFFFF) << "every register of the stack empty";
        SetFpuControl(callerControl);
        const volatile double again = Numerator / Denominator;
        SetFpuControl(startControl);
        EXPECT_EQ(again, third) << "the next result on the thread";
    }
}
