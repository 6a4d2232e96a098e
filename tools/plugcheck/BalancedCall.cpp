#include "tools/plugcheck/BalancedCall.h"

#include <vector>

// CallCountingStack(routine, arguments, count, taken): the frame pointer marks where the stack
// stood, so a routine that took too few or too many bytes cannot mislead the return. Sixteen zero
// words below the arguments give a routine that takes more than it was given NULL pointers to
// read, and keep it off this frame's saved registers.
asm(R"(
    .text
    .globl _CallCountingStack
_CallCountingStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl $16, %ecx
1:  pushl $0
    loop 1b
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
2:  testl %ecx, %ecx
    jz 3f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 2b
3:  call *8(%ebp)
    movl %esp, %ecx
    leal -76(%ebp), %edx
    subl %edx, %ecx
    movl 16(%ebp), %edx
    leal (%ecx,%edx,4), %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

extern "C" uint32_t CallCountingStack(const void *routine, const uint32_t *arguments, uint32_t count, int32_t *taken);

namespace plugcheck {

TBalancedResult CallBalanced(const void *routine, std::initializer_list<uint32_t> arguments)
{
    const std::vector<uint32_t> slots(arguments);
    TBalancedResult result{0, 0};
    result.Value = CallCountingStack(routine, slots.data(), static_cast<uint32_t>(slots.size()), &result.BytesTaken);
    return result;
}

} // namespace plugcheck
